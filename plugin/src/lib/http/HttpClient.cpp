#include "lib/http/HttpClient.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace plugin::http {

namespace {

}  // namespace

// Once per process and never undone: the host may use the library too, and
// curl_global_cleanup would pull it away under its feet. For the same reason
// OpenSSL is told not to clean up at exit: the detached report thread may still be
// in a request while the host process exits.
bool init_client() {
    static const bool ok = [] {
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    return ok;
}

namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Notes whether the header block of the last response arrived whole: a status line
// opens a block (interim and proxy answers have their own), an empty line ends it.
size_t watch_head(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    bool& head_complete = *static_cast<bool*>(user);
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        head_complete = false;
    } else if ((length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n')) {
        head_complete = true;
    }
    return length;
}

bool append(List& list, const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) {
        return false;
    }
    (void)list.release();
    list.reset(next);
    return true;
}

bool configure(CURL* h, const std::string& url, const curl_slist* headers, const std::string& body,
               const ClientOptions& options, bool* head_complete) {
    bool ok = true;
    auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(h, opt, value) == CURLE_OK; };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_MAXREDIRS, 0L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.request_timeout.count()));
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.data());
    set(CURLOPT_WRITEFUNCTION, &discard);
    set(CURLOPT_HEADERFUNCTION, &watch_head);
    set(CURLOPT_HEADERDATA, static_cast<void*>(head_complete));
    if (!options.test_ca_pem.empty()) {
        curl_blob blob{const_cast<char*>(options.test_ca_pem.data()), options.test_ca_pem.size(),
                       CURL_BLOB_COPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
        set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    return ok;
}

// Runs the transfer in steps of at most a few milliseconds, so that `give_up` can end
// it between two steps; curl's own loop may sleep a second at a time.
CURLcode perform(CURL* h, const std::function<bool()>& give_up) {
    if (!give_up) {
        return curl_easy_perform(h);
    }
    Multi multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
        return CURLE_OUT_OF_MEMORY;
    }
    CURLcode rc = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            rc = CURLE_SEND_ERROR;
            break;
        }
        int queued = 0;
        if (const CURLMsg* msg = curl_multi_info_read(multi.get(), &queued); msg != nullptr && msg->msg == CURLMSG_DONE) {
            rc = msg->data.result;
            break;
        }
        if (give_up() || curl_multi_poll(multi.get(), nullptr, 0, 10, nullptr) != CURLM_OK) {
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), h);
    return rc;
}

}  // namespace

bool has_control_character(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

PostResult post(const std::string& url, const std::vector<Header>& headers, const std::string& body,
                const ClientOptions& options) {
    PostResult result;
    try {
        if (!init_client()) {
            return result;
        }
        List list;
        for (const auto& [name, value] : headers) {
            if (name.empty() || has_control_character(name) || has_control_character(value) ||
                name.find(':') != std::string::npos) {
                return result;
            }
            if (!append(list, name + ": " + value)) {
                return result;
            }
        }
        // A report is small; never wait for a "100 Continue" the server may not send.
        if (!append(list, "Expect:")) {
            return result;
        }
        bool head_complete = false;
        Easy h(curl_easy_init());
        if (!h || !configure(h.get(), url, list.get(), body, options, &head_complete)) {
            return result;
        }
        const CURLcode rc = perform(h.get(), options.give_up);
        long status = 0;
        // An answer cut off inside its headers is a failed request, not a status.
        if (head_complete && curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
            result.status = status;
        }
        result.complete = rc == CURLE_OK;
    } catch (...) {
        // Out of memory while building the header lines: the request is not sent.
    }
    return result;
}

}  // namespace plugin::http

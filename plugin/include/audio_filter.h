/*
 * C interface of the noise-cancellation filter library.
 *
 * Once per server connection: audio_filter_on_load with {"url", "token"}. Once per
 * audio track: audio_filter_create_v2 with the input and output rates, session
 * options {"modelPath", "useFloat"} and stream information {"url", "roomId",
 * "roomName", "participantIdentity", "participantId", "trackId"}; then one 10 ms
 * mono frame per process call of the session's sample type; finally
 * audio_filter_destroy. Texts are NUL-terminated UTF-8, lengths are in samples,
 * rates in hertz. Failures are written as log records on standard error.
 */
#ifndef AUDIO_FILTER_H
#define AUDIO_FILTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers a server url and its token. Returns 0 on success, 1 when options is
 * NULL, 2 when it is not UTF-8, 3 when it is not a valid document, 8 when the token
 * is empty, 9 when the url is empty. */
int32_t audio_filter_on_load(const char* options);

/* Opens a session for one track; NULL when it cannot be opened. */
void* audio_filter_create(uint32_t sample_rate, const char* options, const char* stream_info);
void* audio_filter_create_v2(uint32_t input_rate, uint32_t output_rate, const char* options,
                             const char* stream_info);

/* Filters one frame from input into output. */
void audio_filter_process_int16(void* session, size_t length, const int16_t* input, int16_t* output);
void audio_filter_process_int16_v2(void* session, size_t input_length, const int16_t* input,
                                   size_t output_length, int16_t* output);
void audio_filter_process_float(void* session, size_t length, const float* input, float* output);
void audio_filter_process_float_v2(void* session, size_t input_length, const float* input,
                                   size_t output_length, float* output);

/* Replaces the session's stream information; invalid input is ignored. */
void audio_filter_update_stream_info(void* session, const char* stream_info);

/* Replaces the token of a registered server url; invalid input is ignored. */
void audio_filter_update_token(const char* url, const char* token);

/* Releases the session. */
void audio_filter_destroy(void* session);

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_FILTER_H */

/*
 * Maps a weight's version text to the architecture value the GRU factory switches on, through a
 * small table searched in order.
 */
#include "inference/networks/GruNetworkType.h"

#include <utility>

namespace TOLVA::INFER::GRU {
namespace {

constexpr char nc0_0_5[] = "0.0.5";
constexpr char nc0_0_6[] = "0.0.6";
constexpr char nc0_0_7[] = "0.0.7";
constexpr char pnc0_0_1[] = "PNC_0.0.1";
constexpr char pnc0_0_1_fp16[] = "PNC_0.0.1_fp16";
constexpr char vad0_0_1[] = "VAD_0.0.1";
constexpr char vad0_0_2[] = "VAD_0.0.2";

}  // namespace

NetworkType getGruNetworkType(const std::string& version) {
    const std::pair<const char*, NetworkType> kTags[] = {
        {nc0_0_5, Modify},          {nc0_0_6, LayerNorm},  {vad0_0_2, LayerNorm}, {vad0_0_1, ModifyVad},
        {pnc0_0_1, Mini},           {pnc0_0_1_fp16, MiniFp16}, {nc0_0_7, SepDense}};
    for (const auto& [tag, type] : kTags) {
        // The whole text is compared, so "PNC_0.0.1_fp16" does not stop at the shorter "PNC_0.0.1"
        // row and the order of rows does not matter.
        if (version == tag) return type;
    }
    return None;
}

}  // namespace TOLVA::INFER::GRU

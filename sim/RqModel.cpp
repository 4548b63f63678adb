/*
 * Maps each RqModel to its name, 8-character file type and default memory, and parses a name back.
 * Any value other than Rq1600 is treated as RQ2600.
 */
#include "sim/RqModel.h"

#include <cctype>

const char* ModelName(RqModel model) { return model == RqModel::Rq1600 ? "RQ1600" : "RQ2600"; }

std::string ModelFileType(RqModel model) { return std::string(ModelName(model)) + "  "; }

// Uppercases only `text`, so "rq2600" matches RQ2600, while "RQ26000" fails on length.
std::optional<RqModel> ParseModel(std::string_view text) {
    for (RqModel model : {RqModel::Rq1600, RqModel::Rq2600}) {
        std::string_view name = ModelName(model);
        if (text.size() != name.size()) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i) {
            same = same && std::toupper(static_cast<unsigned char>(text[i])) == name[i];
        }
        if (same) {
            return model;
        }
    }
    return std::nullopt;
}

uint32_t DefaultMemoryKb(RqModel model) { return model == RqModel::Rq1600 ? 512 : 960; }

// The two models of the RQ-Series telephone system and the texts that name
// them on the wire and in the files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class RqModel { Rq1600, Rq2600 };

// "RQ1600" or "RQ2600": the model tag of identity replies and update files.
const char* ModelName(RqModel model);

// The 8-character file type of the model: its name and two spaces.
std::string ModelFileType(RqModel model);

// The model whose name is `text`, compared without regard to case; none for
// any other text.
std::optional<RqModel> ParseModel(std::string_view text);

// The loader memory, in thousands of bytes, that a system of this model
// reports unless told otherwise.
uint32_t DefaultMemoryKb(RqModel model);

#pragma once
// CSV as RFC 4180 has it: fields separated by commas, a field with a comma,
// a quote or a line break in double quotes (a quote doubled), lines ended
// by CR LF.
#include <string>
#include <vector>

namespace kqcli {

std::string CsvField(const std::string& text);
std::string CsvLine(const std::vector<std::string>& fields);

}  // namespace kqcli

// The stand-in's prints beside the real library's, row by row of the format table: the same
// result and the same bytes in the buffer. The stand-in is linked in with its functions renamed
// (standin_...), the real library under its own names.
#include "securec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_cases.h"

extern "C" {
int standin_snprintf_s(char *strDest, size_t destMax, size_t count, const char *format, ...);
int standin_vsnprintf_truncated_s(char *strDest, size_t destMax, const char *format,
                                  va_list argList);
}

namespace {

using format_cases::FormatCase;

class MatchTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MatchTest, SnprintfS)
{
    using format_cases::SnprintfS;
    EXPECT_EQ(format_cases::Rendered(GetParam(), SnprintfS<standin_snprintf_s>()),
              format_cases::Rendered(GetParam(), SnprintfS<snprintf_s>()));
}

TEST_P(MatchTest, VsnprintfTruncatedS)
{
    using format_cases::VsnprintfTruncatedS;
    EXPECT_EQ(
        format_cases::Rendered(GetParam(), VsnprintfTruncatedS<standin_vsnprintf_truncated_s>),
        format_cases::Rendered(GetParam(), VsnprintfTruncatedS<vsnprintf_truncated_s>));
}

// Every row but those whose real result is undefined.
std::vector<FormatCase> DefinedRows()
{
    std::vector<FormatCase> rows;
    for (const FormatCase &row : format_cases::kFormatCases) {
        if (row.real == format_cases::Real::kSame) {
            rows.push_back(row);
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(boundscheck, MatchTest, ::testing::ValuesIn(DefinedRows()),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace

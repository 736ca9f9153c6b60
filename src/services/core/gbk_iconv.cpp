#include "services/core/gbk.h"

#include <iconv.h>

#include <array>
#include <mutex>

// GBK through the C library's iconv, which keeps the program from loading a
// library of legacy codecs at start-up. iconv's GBK leaves out the private use
// characters; they are mapped here as Qt's codec (ICU's GBK) mapped them before:
// the user-defined areas in order, then GB18030's assignments.
namespace fc::services::detail {
namespace {

// A run of private use characters on consecutive GBK codes.
struct Run {
    char16_t first;
    std::uint16_t gbk;
    std::uint16_t count;
};

// The codes GBK leaves unassigned, on the private use characters after the
// user-defined areas (U+E766-U+E864), in GB18030's order.
constexpr std::array<Run, 27> kUnassigned{{
    {0xE766, 0xA2AB, 6},  {0xE76C, 0xA2E3, 2},  {0xE76E, 0xA2EF, 2},  {0xE770, 0xA2FD, 2},
    {0xE772, 0xA4F4, 11}, {0xE77D, 0xA5F7, 8},  {0xE785, 0xA6B9, 8},  {0xE78D, 0xA6D9, 7},
    {0xE794, 0xA6EC, 2},  {0xE796, 0xA6F3, 1},  {0xE797, 0xA6F6, 9},  {0xE7A0, 0xA7C2, 15},
    {0xE7AF, 0xA7F2, 13}, {0xE7BC, 0xA896, 11}, {0xE7C7, 0xA8BC, 1},  {0xE7C8, 0xA8BF, 1},
    {0xE7C9, 0xA8C1, 4},  {0xE7CD, 0xA8EA, 21}, {0xE7E2, 0xA958, 1},  {0xE7E3, 0xA95B, 1},
    {0xE7E4, 0xA95D, 3},  {0xE7E7, 0xA989, 13}, {0xE7F4, 0xA997, 13}, {0xE801, 0xA9F0, 15},
    {0xE810, 0xD7FA, 5},  {0xE815, 0xFE50, 47}, {0xE844, 0xFE80, 33},
}};

constexpr char16_t kLastPrivate = 0xE864;

std::uint16_t privateUse(char16_t ch) {
    unsigned i = ch - 0xE000u;
    // The user-defined areas in order: AAA1-AFFE and F8A1-FEFE (94 codes a
    // row), then A140-A7A0 (96 a row, trail bytes 40-A0 without 7F).
    if (i < 6 * 94) return static_cast<std::uint16_t>((0xAA + i / 94) << 8 | (0xA1 + i % 94));
    i -= 6 * 94;
    if (i < 7 * 94) return static_cast<std::uint16_t>((0xF8 + i / 94) << 8 | (0xA1 + i % 94));
    i -= 7 * 94;
    if (i < 7 * 96) {
        unsigned trail = 0x40 + i % 96;
        if (trail >= 0x7F) ++trail;
        return static_cast<std::uint16_t>((0xA1 + i / 96) << 8 | trail);
    }
    for (const Run& run : kUnassigned) {
        if (ch >= run.first && ch < run.first + run.count) {
            return static_cast<std::uint16_t>(run.gbk + (ch - run.first));
        }
    }
    return 0;
}

class Converter {
public:
    Converter() : cd_(iconv_open("GBK", "UTF-16LE")) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::uint16_t convert(char16_t ch) {
        if (!valid()) return 0;
        const std::lock_guard lock(mutex_);
        std::array<char, 2> in{static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
        std::array<char, 4> out{};
        char* inPtr = in.data();
        char* outPtr = out.data();
        std::size_t inLeft = in.size();
        std::size_t outLeft = out.size();
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            outPtr - out.data() != 2) {
            return 0;
        }
        const auto lead = static_cast<unsigned char>(out[0]);
        const auto trail = static_cast<unsigned char>(out[1]);
        if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F) return 0;
        return static_cast<std::uint16_t>(lead << 8 | trail);
    }

private:
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    const iconv_t cd_;
    std::mutex mutex_;
};

}  // namespace

std::uint16_t gbkPair(char16_t ch) {
    if (ch >= 0xD800 && ch <= 0xDFFF) return 0;
    if (ch >= 0xE000 && ch <= kLastPrivate) return privateUse(ch);
    // Opened on first use: the display's number fields need it, the first frame does not.
    static Converter converter;
    return converter.convert(ch);
}

}  // namespace fc::services::detail

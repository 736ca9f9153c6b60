#pragma once

#include "ui/design/colorvalue.h"

#include <array>

// The colour pickers' palette, without Qt: the command line takes its names too.
namespace fc::ui {

struct NamedColor {
    const char16_t* name;
    Color value;  // 0x00BBGGRR
};

inline constexpr int kPaletteSize = 32;

// The palette cells row by row, seven to a row (the last row holds four).
// One line per palette row.
// clang-format off
inline constexpr std::array<NamedColor, kPaletteSize> kPalette{{
    {u"黑色", 0x000000}, {u"藏青", 0x800000}, {u"墨绿", 0x008000}, {u"深青", 0x808000},
    {u"红褐", 0x000080}, {u"紫红", 0x800080}, {u"褐绿", 0x008080},
    {u"浅灰", 0xC0C0C0}, {u"灰色", 0x808080}, {u"蓝色", 0xFF0000}, {u"绿色", 0x00FF00},
    {u"艳青", 0xFFFF00}, {u"红色", 0x0000FF}, {u"品红", 0xFF00FF},
    {u"黄色", 0x00FFFF}, {u"白色", 0xFFFFFF}, {u"蓝灰", 0xFF8080}, {u"藏蓝", 0xE03058},
    {u"嫩绿", 0x00E080}, {u"青绿", 0x80E000}, {u"黄褐", 0x0060C0},
    {u"粉红", 0xFFA8FF}, {u"嫩黄", 0x00D8D8}, {u"银白", 0xECECEC}, {u"紫色", 0xFF0090},
    {u"天蓝", 0xFF8800}, {u"灰绿", 0x80A080}, {u"青蓝", 0xC06000},
    {u"橙黄", 0x0080FF}, {u"桃红", 0x8050FF}, {u"芙红", 0xC080FF}, {u"深灰", 0x606060},
}};
// clang-format on

}  // namespace fc::ui

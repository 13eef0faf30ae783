// The camera-module makers that GetSensorType knows, by the type code it answers for them. The
// sensor name selects a maker by either of two keys anywhere in it: the maker's name after an
// underscore, or its numbered alias. camhost names the maker of a code from this table.
#pragma once

namespace HalCamera {

struct ModuleMaker {
    signed char code;
    const char *nameKey;   // "_" and the maker's name
    const char *aliasKey;  // "_M" and two digits
};

// By rising code; 0, 1, 4, 7 and above 12 name no maker.
// clang-format off
inline constexpr ModuleMaker kModuleMakers[] = {
    {2, "_OFILM", "_M06"},
    {3, "_SUNNY", "_M01"},
    {5, "_LG", "_M07"},
    {6, "_FOXCONN", "_M02"},
    {8, "_QTECH", "_M09"},
    {9, "_SAMSUNG", "_M04"},
    {10, "_BYD", "_M05"},
    {11, "_SHARP", "_M08"},
    {12, "_LUXVISIONS", "_M03"},
};
// clang-format on

// The maker's name ("SUNNY") of a code, or nullptr for a code that names no maker (-1
// included: no key in the sensor name).
inline const char *MakerName(int code)
{
    for (const ModuleMaker &maker : kModuleMakers) {
        if (maker.code == code) {
            return maker.nameKey + 1;  // past the underscore
        }
    }
    return nullptr;
}

}  // namespace HalCamera

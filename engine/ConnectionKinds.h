#pragma once

#include <cstdint>
#include <iterator>

#include "engine/Recinterface.h"

// What answers the recorder's commands on a connection kind. It picks the transport pair and
// the way the settings record travels.
enum class TConnectionMedium : std::uint8_t {
    Adapter,   // a recorder behind the SPI adapter; the settings go by commands 6, 7 and 13
    ImageFile, // the image file the user picked; the settings live in its header
    DemoImage, // the demo image, made blank when it is missing or damaged; as ImageFile else
};

// The demo kind's image, opened by its bare name, so from the current folder.
inline constexpr const char* DemoImageName = "OM_Q70_DEMO.OVK";

// One connection kind: what it reaches, what its recorder can do, and how the window shows it.
// The texts are names of text constants, the menu's are its items' names and design captions.
struct TConnectionKindInfo {
    TConnectionKind Kind; // the number the settings file keeps as ConnectType
    TConnectionMedium Medium;
    bool ClockAndBattery; // the status panel shows them, and the clock can be set
    bool ResetsItself;    // a forgotten password: the recorder resets and erases itself
    const char* MenuItemName;
    const char* MenuCaption;
    bool MenuItemShown; // a hidden item is still checked by a stored kind
    bool MenuSeparatorAfter;
    const char* TitleConstant;     // the window title's text after the program's name
    const char* PaneLabelConstant; // the recorder pane's label; null: the image file's name
};

// Every connection kind, in the order of the connection menu.
inline constexpr TConnectionKindInfo ConnectionKinds[] = {
    {.Kind = ConnDemo,
     .Medium = TConnectionMedium::DemoImage,
     .ClockAndBattery = false,
     .ResetsItself = false,
     .MenuItemName = "miDemo",
     .MenuCaption = "Emulation (Demo mode)",
     .MenuItemShown = true,
     .MenuSeparatorAfter = true,
     .TitleConstant = "DemoModeStr",
     .PaneLabelConstant = "DemoModeStr"},
    {.Kind = ConnUsb11Adapter,
     .Medium = TConnectionMedium::Adapter,
     .ClockAndBattery = true,
     .ResetsItself = true,
     .MenuItemName = "miUSB11",
     .MenuCaption = "USB 1.1 adapter",
     .MenuItemShown = false,
     .MenuSeparatorAfter = false,
     .TitleConstant = "USB11AdapterStr",
     .PaneLabelConstant = "USB11Str"},
    {.Kind = ConnUsb20Adapter,
     .Medium = TConnectionMedium::Adapter,
     .ClockAndBattery = false,
     .ResetsItself = false,
     .MenuItemName = "miUSB20_ADPT",
     .MenuCaption = "USB 2.0 adapter",
     .MenuItemShown = false,
     .MenuSeparatorAfter = false,
     .TitleConstant = "USB20AdapterStr",
     .PaneLabelConstant = "USB20Str"},
    {.Kind = ConnUsb20SpiAdapter,
     .Medium = TConnectionMedium::Adapter,
     .ClockAndBattery = true,
     .ResetsItself = true,
     .MenuItemName = "miUSB20_SPI",
     .MenuCaption = "USB 2.0 SPI adapter",
     .MenuItemShown = true,
     .MenuSeparatorAfter = false,
     .TitleConstant = "USB20AdapterStr",
     .PaneLabelConstant = "USB20Str"},
    {.Kind = ConnUsb20AdapterB,
     .Medium = TConnectionMedium::Adapter,
     .ClockAndBattery = true,
     .ResetsItself = false,
     .MenuItemName = "miK71_ADPT",
     .MenuCaption = "USB 2.0",
     .MenuItemShown = false,
     .MenuSeparatorAfter = false,
     .TitleConstant = "USB20AdapterStr",
     .PaneLabelConstant = "USB20Str"},
    {.Kind = ConnImageFile,
     .Medium = TConnectionMedium::ImageFile,
     .ClockAndBattery = false,
     .ResetsItself = false,
     .MenuItemName = "miImageFile",
     .MenuCaption = "Image file...",
     .MenuItemShown = false,
     .MenuSeparatorAfter = false,
     .TitleConstant = "ImageFileStr",
     .PaneLabelConstant = nullptr},
};

// The kind's entry; null for a number that no kind has (a settings file edited by hand). Such
// a number reaches the recorder through the adapter and shows no texts.
constexpr const TConnectionKindInfo* FindConnectionKind(std::int64_t kind) {
    for (const TConnectionKindInfo& info : ConnectionKinds)
        if (info.Kind == kind)
            return &info;
    return nullptr;
}

constexpr bool IsImageConnection(std::int64_t kind) {
    const TConnectionKindInfo* info = FindConnectionKind(kind);
    return info != nullptr && info->Medium != TConnectionMedium::Adapter;
}

constexpr bool IsDemoConnection(std::int64_t kind) {
    const TConnectionKindInfo* info = FindConnectionKind(kind);
    return info != nullptr && info->Medium == TConnectionMedium::DemoImage;
}

constexpr bool HasClockAndBattery(std::int64_t kind) {
    const TConnectionKindInfo* info = FindConnectionKind(kind);
    return info != nullptr && info->ClockAndBattery;
}

// Kinds 0 to 5, each once, and nothing else.
static_assert(
    [] {
        for (std::int64_t kind = ConnUsb11Adapter; kind <= ConnUsb20AdapterB; ++kind) {
            int entries = 0;
            for (const TConnectionKindInfo& info : ConnectionKinds)
                entries += info.Kind == kind ? 1 : 0;
            if (entries != 1)
                return false;
        }
        return std::size(ConnectionKinds) == ConnUsb20AdapterB - ConnUsb11Adapter + 1;
    }(),
    "each connection kind has one entry");

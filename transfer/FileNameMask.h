#pragma once

#include <cstdint>
#include <string>

#include "platform/SystemTime.h"

class TCustomSoundFileInfo;

// Voice-part number meaning "a whole recording, not a voice part".
constexpr std::uint32_t NoVoicePart = 0xFFFFFFFF;

// The masks the settings dialog offers for choice, in the order shown.
constexpr const char* OfferedFileNameMasks[] = {
    "file_[rn] [ei] ([yyyy]_[mm]_[dd]-[hh_nn_ss])_[sn].wav",
    "file_[rn]_([yymmdd]-[hhnnss])_[sn].wav",
    "recorded [dd mmmm yyyy] at [hh.nn.ss].wav",
};

// Replaces the bracketed tokens of mask: [sn] the serial text, [rn] the record number (with
// "_" and the voice-part number for a voice part), [ei] the call text, anything else the
// record time formatted with the token as a date/time format. Tokens are compared without
// regard to case; an unclosed token is copied as plain text without its "[".
// Separators and control characters of the inserted texts (serial, call text) become "_";
// the mask's own characters are copied as typed. DownloadFileName makes the whole name safe.
std::string ExpandFileNameMask(const std::string& mask, const TSystemTime& time,
                               const std::string& serialText, std::uint16_t recordNumber,
                               std::uint32_t voicePart, const std::string& callText);

// The record time formatted with a date/time format: yyyy/yy year, m/mm month, mmm/mmmm its
// short/full English name, d/dd day, ddd/dddd weekday name, h/hh hour 0-23, n/nn minute
// (m/mm right after an hour also mean minutes), s/ss second, z/zzz milliseconds; text in
// single or double quotes is copied without them; letters in either case; all else copied.
std::string FormatMaskDateTime(const std::string& format, const TSystemTime& time);

// A text made safe as one file name: "/", "\" and control characters become "_", and so do
// the dots a name starts with (it would be hidden, or name the folder itself or the one above
// it); an empty name becomes "_". Safe names come back unchanged.
std::string SanitizeFileName(const std::string& name);

// The name without folder that a download of one recording writes, and that the settings
// dialog's example shows: the mask expanded, made safe as one file name, and for the raw format
// with ".raw" in place of its extension.
std::string DownloadFileName(const std::string& mask, const TSystemTime& time,
                             const std::string& serialText, std::uint16_t recordNumber,
                             std::uint32_t voicePart, const std::string& callText, bool raw);

// The file name (without folder) of one record entry, through DownloadFileName. A recording
// takes its own number and the given time; a voice part its parent's number, its own part
// number and its own start time (the given time is not used).
std::string MakeRecordFileName(const TCustomSoundFileInfo& entry, const TSystemTime& time,
                               const std::string& serialText, const std::string& mask,
                               bool raw = false);

/*
 * Maps an error number to reason text for the user, taking the current language's constant from a
 * fixed table and otherwise the system's own message, and builds the lines that name each kept
 * file of a failed commit.
 */
#include "i18n/VexaLangReasons.h"

#include <cerrno>
#include <system_error>

#include "i18n/VexaLang.h"

namespace {

struct TReasonConstant {
    int Error;
    const char* Constant;
};

// EPERM and EACCES read the same to a user.
constexpr TReasonConstant ReasonConstants[] = {
    {ENOSPC, "ReasonNoSpaceStr"},
    {EROFS, "ReasonReadOnlyStr"},
    {EACCES, "ReasonPermissionStr"},
    {EPERM, "ReasonPermissionStr"},
    {EISDIR, "ReasonIsFolderStr"},
    {ENOENT, "ReasonNotFoundStr"},
    {EIO, "ReasonIOErrorStr"},
    {EEXIST, "ReasonExistsStr"},
    {ENAMETOOLONG, "ReasonNameTooLongStr"},
    {NotOrdinaryFileErrno, "ReasonNotOrdinaryStr"},
};

} // namespace

// A linear scan returns the first matching entry, so EACCES and EPERM both give the permission
// text.
std::string SystemReasonText(int error) {
    for (const TReasonConstant& reason : ReasonConstants)
        if (reason.Error == error)
            return GetLangConstant(reason.Constant);
    // generic_category's message does not share strerror's static buffer between threads.
    return std::error_code(error, std::generic_category()).message();
}

std::string KeptFilesText(const std::vector<TKeptFile>& kept) {
    std::string text;
    for (const TKeptFile& file : kept) {
        const std::size_t slash = file.Target.find_last_of('/');
        // The base name after the last slash: /data/rec.img gives rec.img, and a name without a
        // slash is used whole.
        const std::string name =
            slash == std::string::npos ? file.Target : file.Target.substr(slash + 1);
        text += '\n' + FormatLangConstant("KeptFileStr", name, file.Where);
    }
    return text;
}

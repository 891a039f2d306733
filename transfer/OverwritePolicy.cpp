/*
 * Decides what a transfer does with a target name that already exists. The "overwrite all" and
 * "skip all" answers are kept in the policy's flags for the rest of the batch, and the existence
 * and refusal tests are the functions given at construction. RenamedTarget keeps a name typed by
 * the user inside the folder that was asked about.
 */
#include "transfer/OverwritePolicy.h"

#include <utility>

#include "platform/MessageCodes.h"
#include "platform/PosixFile.h"
#include "transfer/FileNameMask.h"
#include "transfer/TransferUi.h"

std::string RenamedTarget(const std::string& asked, const std::string& typed) {
    const std::string folder = FolderOf(asked);
    // A bare name is joined to the asked name's folder.
    if (typed.find('/') == std::string::npos)
        return JoinPath(folder, typed);
    if (FolderOf(typed) == folder)
        return typed;
    // For a path into another folder only its last component is kept, made safe, and joined to the
    // asked folder: asked "/dl/a.wav" with typed "/tmp/b.wav" puts "b.wav" in "/dl".
    return JoinPath(folder, SanitizeFileName(typed.substr(typed.rfind('/') + 1)));
}

TOverwritePolicy::TOverwritePolicy(TTransferUi& ui, std::function<bool(const std::string&)> exists,
                                   std::function<std::string(const std::string&)> refusal)
    : Ui(ui), Exists(std::move(exists)), Refusal(std::move(refusal)) {}

TTargetChoice TOverwritePolicy::Decide(std::string& name, bool renameAllowed) {
    // Existence is tested first, so a free name is written even after "skip all".
    if (!Exists(name) || OverwriteAll)
        return TTargetChoice::Write;
    if (SkipAll)
        return TTargetChoice::Skip;
    for (;;) {
        const std::string asked = name;
        const int answer = Ui.AskOverwrite(name, renameAllowed);
        // Without rename permission, anything the dialog left in name is undone.
        if (!renameAllowed)
            name = asked;
        switch (answer) {
        // An overwrite answer may also carry a new name; the check after the switch decides
        // whether that name can be written.
        case mrOverwrite:
            break;
        case mrOverwriteAll:
            OverwriteAll = true;
            return TTargetChoice::Write;
        case mrSkipAll:
            SkipAll = true;
            return TTargetChoice::Skip;
        case mrCancelBatch:
            return TTargetChoice::Stop;
        default:
            return TTargetChoice::Skip;
        }
        // A changed name that also exists goes round the loop and is asked about again.
        if (name == asked || !Exists(name))
            return TTargetChoice::Write;
        // The renamed target is taken too: asked about as any existing one, or, when it can
        // never be written, the question comes back for the name asked before.
        if (Refusal) {
            if (const std::string refusal = Refusal(name); !refusal.empty()) {
                Ui.ShowMessage(refusal, MB_OK);
                name = asked;
            }
        }
    }
}

/*
 * Implements the language switch and the language list. SetCurrentLanguageID loads the chosen file
 * and commits the new identifier under the write lock, and then ApplyTranslations retranslates the
 * constants and walks the registered controllers under the read lock.
 * ApplyCurrentLanguageToController does the same for one form that has just loaded.
 * FindLanguageFiles feeds AddLanguageFile, which asks the installed file reader for each file's
 * LANGID and fills Languages. IsRegistered takes no lock and relies on its callers holding it.
 */
#include "i18n/VexaLangManager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "i18n/VexaLangController.h"
#include "i18n/VexaLangError.h"
#include "i18n/VexaLangLocale.h"
#include "platform/WildcardMask.h"

namespace fs = std::filesystem;

using TReadGuard = TVexaLangLock::TReadGuard;
using TWriteGuard = TVexaLangLock::TWriteGuard;

TVexaLanguageManager::TVexaLanguageManager(const TResourceModule& module)
    // The source is read while the lock is already held (or before anyone else can).
    : Constants([this] { return CurrentLanguageId; }) {
    CurrentCodePage = CodePageOfLanguage(CurrentLanguageId);
    Constants.LoadFromResource(module, ConstantsResourceName);
    // This is the same call that ApplyTranslations makes when switching back to the default
    // language.
    Constants.TranslateFrom(nullptr);
}

std::string TVexaLanguageManager::ConstantText(std::string_view name) const {
    TReadGuard guard(Lock);
    return Constants.GetValueByName(name);
}

TVexaLang_Constant TVexaLanguageManager::Constant(std::string_view name) const {
    TReadGuard guard(Lock);
    return Constants.FindConstant(name);
}

std::vector<TVexaLang_Constant> TVexaLanguageManager::ConstantsSnapshot() const {
    TReadGuard guard(Lock);
    std::vector<TVexaLang_Constant> snapshot;
    snapshot.reserve(Constants.Count());
    for (int i = 0; i < Constants.Count(); ++i)
        snapshot.push_back(Constants.Item(i));
    return snapshot;
}

std::uint16_t TVexaLanguageManager::GetDefaultLanguageID() const {
    TReadGuard guard(Lock);
    return DefaultLanguageId;
}

std::uint16_t TVexaLanguageManager::GetCurrentLanguageID() const {
    TReadGuard guard(Lock);
    return CurrentLanguageId;
}

void TVexaLanguageManager::SetDefaultLanguageID(std::uint16_t langId) {
    TWriteGuard guard(Lock);
    DefaultLanguageId = langId;
}

unsigned TVexaLanguageManager::CodePage() const {
    TReadGuard guard(Lock);
    return CurrentCodePage;
}

void TVexaLanguageManager::SetCurrentLanguageID(std::uint16_t langId) {
    std::unique_ptr<TVexaLang_CompTranslations> translations;
    {
        TWriteGuard guard(Lock);
        translations = LoadLanguageTranslations(langId);
        // A null result means the default or an unlisted identifier, and then the default becomes
        // current. A load failure throws before any field changes. When the resulting identifier
        // is already current, the method returns without reapplying, so asking for an unlisted
        // identifier while the default is current does nothing.
        std::uint16_t newId = translations ? langId : DefaultLanguageId;
        if (newId == CurrentLanguageId)
            return;
        CurrentLanguageId = newId;
        CurrentCodePage = CodePageOfLanguage(newId);
    }
    // Applied after the write guard is released, because ApplyTranslations takes the lock itself.
    ApplyTranslations(translations.get());
}

// The second half of a switch. The constants change under the write lock so that readers
// on other threads never see a half-written text; the controllers run under the read lock
// so that their handlers may read constants.
void TVexaLanguageManager::ApplyTranslations(const TVexaLang_CompTranslations* translations) {
    {
        TWriteGuard guard(Lock);
        Constants.TranslateFrom(translations != nullptr ? &translations->Constants() : nullptr);
    }
    TReadGuard guard(Lock);
    // A handler may open or close a form, so walk a copy and skip controllers gone since.
    const std::vector<TCustomVexaLanguageController*> controllers = Controllers;
    for (TCustomVexaLanguageController* controller : controllers) {
        if (!IsRegistered(controller))
            continue;
        // A null section makes the controller restore its default texts.
        const TVexaLang_CompTranslation* section =
            translations != nullptr ? translations->FindSection(controller->SectionName())
                                    : nullptr;
        controller->LanguageChanging();
        // Registration is checked again after each callback, because a handler may close the form
        // and so unregister its controller.
        if (IsRegistered(controller))
            controller->ApplyLanguage(section);
        if (IsRegistered(controller))
            controller->LanguageChanged();
    }
}

int TVexaLanguageManager::GetLanguageCount() const {
    TReadGuard guard(Lock);
    // One more than the list, for the default at index 0: with two language files the count is 3.
    return Languages.Count() + 1;
}

std::uint16_t TVexaLanguageManager::GetLanguageIDByIndex(int index) const {
    TReadGuard guard(Lock);
    if (index == 0)
        return DefaultLanguageId;
    // Valid indices are 0 .. Languages.Count(); with two files, index 2 maps to list entry 1.
    if (index < 0 || index > Languages.Count())
        throw EVexaLangError("Language index out of range (" + std::to_string(index) + ")");
    return Languages.Item(index - 1).LangId;
}

int TVexaLanguageManager::IndexOfLanguageID(std::uint16_t langId) const {
    TReadGuard guard(Lock);
    // The default is checked before the list, so it always yields 0.
    if (langId == DefaultLanguageId)
        return 0;
    int index = Languages.IndexOf(langId);
    return index >= 0 ? index + 1 : -1;
}

std::string TVexaLanguageManager::GetLanguageName(int index) const {
    return LanguageDisplayName(GetLanguageIDByIndex(index));
}

std::string TVexaLanguageManager::GetLanguageFileName(int index) const {
    TReadGuard guard(Lock);
    if (index == 0)
        return {};
    if (index < 0 || index > Languages.Count())
        throw EVexaLangError("Language index out of range (" + std::to_string(index) + ")");
    return Languages.Item(index - 1).FileName;
}

int TVexaLanguageManager::FindLanguageFiles(const std::string& folder, const std::string& mask,
                                            bool recursive) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    // Iteration errors stay in error and quietly end the scan, keeping what matched so far. The
    // mask filters directories as well, so a subfolder is searched only when its own name matches.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (MatchesMask(it->path().filename().string(), mask))
            entries.push_back(*it);
    // Sorting by CompareTextAscii makes the registration order, and so the list indices,
    // independent of directory order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return CompareTextAscii(a.path().filename().string(), b.path().filename().string()) < 0;
    });

    int count = 0;
    for (const fs::directory_entry& entry : entries) {
        std::error_code kindError;
        // A directory whose kind cannot be read is handed to AddLanguageFile, which rejects
        // anything that is not a regular file.
        if (entry.is_directory(kindError)) {
            std::string name = entry.path().filename().string();
            // Names starting with a dot are skipped, so hidden folders are never searched.
            if (recursive && !name.starts_with("."))
                count += FindLanguageFiles(entry.path().string(), mask, recursive);
        } else if (AddLanguageFile(entry.path().string())) {
            ++count;
        }
    }
    return count;
}

bool TVexaLanguageManager::AddLanguageFile(const std::string& fileName) {
    // The write lock is held for the whole file read, so readers wait meanwhile.
    TWriteGuard guard(Lock);
    std::error_code error;
    if (!FileReader || !fs::is_regular_file(fileName, error))
        return false;
    std::uint16_t langId;
    try {
        langId = FileReader->ReadLanguageId(fileName);
    } catch (const std::exception&) {
        // An unreadable file offers no language; the scan goes on with the others.
        return false;
    }
    // A LANGID of 0 counts as no language.
    if (langId == 0)
        return false;
    // A file of the default language counts as found but is not listed, since index 0 stands for
    // the default.
    if (langId != DefaultLanguageId)
        Languages.Register(langId, fileName);
    return true;
}

void TVexaLanguageManager::ForgetLanguageFiles() {
    TWriteGuard guard(Lock);
    Languages.Clear();
}

std::unique_ptr<TVexaLang_CompTranslations>
TVexaLanguageManager::LoadLanguageTranslations(std::uint16_t langId) const {
    std::string fileName;
    std::shared_ptr<TVexaLangFileReader> reader;
    {
        TReadGuard guard(Lock);
        int index = Languages.IndexOf(langId);
        if (langId == DefaultLanguageId || index < 0)
            return nullptr;
        fileName = Languages.Item(index).FileName;
        reader = FileReader;
    }
    // The name and a shared copy of the reader were taken under the lock; loading happens outside
    // it, and the shared_ptr keeps the reader alive even if SetFileReader replaces it.
    if (!reader)
        throw EVexaLangError("No language file reader for \"" + fileName + "\"");
    auto translations = reader->LoadTranslations(fileName);
    if (!translations)
        throw EVexaLangError("Language file \"" + fileName + "\" could not be loaded");
    return translations;
}

void TVexaLanguageManager::SetFileReader(std::shared_ptr<TVexaLangFileReader> reader) {
    TWriteGuard guard(Lock);
    FileReader = std::move(reader);
}

// Takes no lock; every caller already holds it.
bool TVexaLanguageManager::IsRegistered(const TCustomVexaLanguageController* controller) const {
    return std::find(Controllers.begin(), Controllers.end(), controller) != Controllers.end();
}

void TVexaLanguageManager::RegisterController(TCustomVexaLanguageController* controller) {
    TWriteGuard guard(Lock);
    // Null and duplicate controllers are ignored.
    if (controller != nullptr && !IsRegistered(controller))
        Controllers.push_back(controller);
}

void TVexaLanguageManager::UnregisterController(TCustomVexaLanguageController* controller) {
    TWriteGuard guard(Lock);
    // An unregistered controller leaves the list unchanged.
    std::erase(Controllers, controller);
}

void TVexaLanguageManager::ApplyCurrentLanguageToController(
    TCustomVexaLanguageController* controller) {
    TReadGuard guard(Lock);
    // The default language needs nothing, as the form already shows its own texts. A load failure
    // propagates to the caller.
    if (controller == nullptr || CurrentLanguageId == DefaultLanguageId)
        return;
    auto translations = LoadLanguageTranslations(CurrentLanguageId);
    controller->ApplyLanguage(translations ? translations->FindSection(controller->SectionName())
                                           : nullptr);
}

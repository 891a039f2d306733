// Between the settings record and the controls. The record holds the device's raw bytes; every
// conversion to a shown value and back is here.
#include <cmath>
#include <cstdlib>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimeEdit>

#include "controls/MySpin.h"
#include "engine/RecClasses.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "settings/PositionUpDown.h"
#include "settings/RecSettings.h"
#include "widgets/Mainutils.h"
#include "widgets/ProgramOptions.h"

namespace {

// RecSettingsToControls and ControlsToRecSettings both index Profiles through this, so the profile
// that is shown is the one that is written back. For example, CurrentProfile equal to ProfileCount
// falls back to profile 0.
std::size_t ShownProfileIndex(const TRecSettings& settings) {
    // A profile index out of range (from a damaged file) must not reach past the record.
    return settings.CurrentProfile < TRecSettings::ProfileCount ? settings.CurrentProfile : 0;
}

// A control's value as the stored byte: integer part, toward zero, within 0..255.
std::uint8_t ToByte(double value) {
    // Truncation comes before the clamp: 3.9 gives 3, -0.7 truncates to -0 and gives 0, and 300.2
    // gives 255.
    const double whole = std::trunc(value);
    if (whole <= 0)
        return 0;
    if (whole >= 255)
        return 255;
    return static_cast<std::uint8_t>(whole);
}

// A spin edit's value as the user sees it once the edit is left: typed text that is no
// number, or lies outside the edit's range, is written back clamped first, so the record
// never holds what the edit would not show.
double Committed(TMySpinEdit* spin) {
    return spin->CommitValue();
}

// Like ToByte, this truncates toward zero, so a committed 7.9 becomes 7. WriteLineParams uses it
// where the count is masked into shared bits, so the value must already be an integer.
int CommittedInt(TMySpinEdit* spin) {
    return static_cast<int>(std::trunc(Committed(spin)));
}

// The picker's date, or today when the stored bytes form no date the recorder's clock can
// reach.
QDate StoredDate(int year, int month, int day) {
    // QDate(year, month, day) is invalid for month 0 or 13 and for day 0, which covers an all-zero
    // timer. A valid date outside the form's earliest and latest timer dates is replaced by today
    // as well.
    const QDate date(year, month, day);
    const bool onTheClock = date.isValid() && date >= TfrmRecSettings::EarliestTimerDate() &&
                            date <= TfrmRecSettings::LatestTimerDate();
    return onTheClock ? date : QDate::currentDate();
}

QTime StoredTime(int hour, int minute) {
    // Hour 24 or minute 60 makes the time invalid and shows the current time instead. Seconds are
    // fixed at 0 because the record keeps only hours and minutes.
    const QTime time(hour, minute, 0);
    return time.isValid() ? time : QTime::currentTime();
}

QString FixedDb(double value, int decimals) {
    // A default-constructed QLocale uses the default locale's decimal separator. Group separators
    // are turned off, so 1234.5 reads "1234.5 dB" rather than with a thousands mark.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals) + " dB";
}

} // namespace

// This only trims the list. Items from index DetectFsk upward are removed, and false leaves the
// list as it is, because RecSettingsToControls rebuilds all four items before calling this. A
// selection that was in the removed range, or no selection at all, is reset to item 0.
void TfrmRecSettings::SetDetectItems(bool aonOnly) {
    if (!aonOnly)
        return;
    const int index = cbDetectType->currentIndex();
    while (cbDetectType->count() > DetectFsk)
        cbDetectType->removeItem(cbDetectType->count() - 1);
    if (index < 0 || index >= DetectFsk)
        cbDetectType->setCurrentIndex(0);
}

void TfrmRecSettings::RecSettingsToControls(const TRecSettings& settings) {
    // FFilling stays raised for the whole fill and drops only at the last line. The four
    // QSignalBlockers keep those combos silent until the method returns. Every other control still
    // emits its signals while it is set.
    FFilling = true;
    const QSignalBlocker blockDetect(cbDetectType);
    const QSignalBlocker blockQuality(cbQuality);
    const QSignalBlocker blockVas(cbVasPreset);
    const QSignalBlocker blockAmp(cbAmpPreset);

    // The list is rebuilt with all four items on every fill, so a trim made by an earlier fill
    // does not carry over. The stored caller-ID item is chosen later by ReadLineParams, and the
    // trim for AonOnly comes last.
    cbDetectType->clear();
    cbDetectType->addItems(
        {Lang("CIDDisabledStr"), Lang("AONStr"), Lang("FSKCIDStr"), Lang("DTMFCIDStr")});
    cbDetectType->setCurrentIndex(0);
    cbDetectTypeChange();

    const TRecProfile& p = settings.Profiles[ShownProfileIndex(settings)];
    // The name is a fixed-size byte array that need not end in a 0. The scan stops at the first 0
    // or at NameSize, and each byte becomes one Latin-1 character.
    edProfileName->setMaxLength(TRecProfile::NameSize);
    std::size_t nameLength = 0;
    while (nameLength < TRecProfile::NameSize && p.Name[nameLength] != 0)
        ++nameLength;
    edProfileName->setText(QString::fromLatin1(reinterpret_cast<const char*>(p.Name.data()),
                                               static_cast<int>(nameLength)));

    // The last scale item is preselected, and only u-law overwrites it. If the stored
    // CompressParam is past the list, nothing is selected (-1), and ControlsToRecSettings then
    // keeps the stored byte.
    cbScale->setCurrentIndex(cbScale->count() - 1);
    // divisor is the compression ratio passed to RefreshMinRecTime: 1 for no compression, 2 for
    // u-law, 4 for 4-bit ADPCM and 8 for 2-bit ADPCM. Any ADPCM param other than AdpcmParam2Bit
    // shows as 4-bit, and any unknown compression code shows as no compression.
    unsigned divisor = 1;
    if (p.Compress == CompressULaw) {
        rbuLaw->setChecked(true);
        cbScale->setCurrentIndex(p.CompressParam < cbScale->count() ? p.CompressParam : -1);
        divisor = 2;
    } else if (p.Compress == CompressAdpcm) {
        if (p.CompressParam == AdpcmParam2Bit) {
            rbADPCM2->setChecked(true);
            divisor = 8;
        } else {
            rbADPCM4->setChecked(true);
            divisor = 4;
        }
    } else {
        rbNoCompress->setChecked(true);
    }

    switch (p.SampleRate) {
    case Rate40000:
        rbSR40000->setChecked(true);
        break;
    case Rate20000:
        rbSR20000->setChecked(true);
        break;
    case Rate13333:
        rbSR13333->setChecked(true);
        break;
    case Rate8000:
        rbSR08000->setChecked(true);
        break;
    case Rate16000: {
        // No button shows 16000 Hz: none is checked, so the stored code is kept.
        FRateGroup->setExclusive(false);
        for (QRadioButton* rb : {rbSR40000, rbSR20000, rbSR13333, rbSR08000, rbSR04000})
            rb->setChecked(false);
        FRateGroup->setExclusive(true);
        break;
    }
    // Every other code, Rate4000 included, shows as 4000 Hz. An unrecognised code is therefore
    // saved back as Rate4000.
    default:
        rbSR04000->setChecked(true);
        break;
    }
    // rbCompressClick runs only after both button groups are set. RefreshMinRecTime and
    // FillPresetCombos then read the stored profile p, not the controls.
    rbCompressClick();
    RefreshMinRecTime(p, divisor);
    FillPresetCombos(p);

    // Any non-zero byte shows as checked. ControlsToRecSettings keeps that exact byte for as long
    // as the box stays checked.
    cbCyclicRec->setChecked(p.CyclicRecord != 0);
    rxseCycleLen->SetValue(p.CycleBufSize);
    cbCyclicRecClick();

    cbVAS->setChecked(p.Vas == VasOn);
    updnOffVol->setValue(p.VasLevel);
    updnOffTime->setValue(p.VasTime);
    cbVASClick();

    const bool doublePress = settings.KeyPressType != 0;
    rbDouble->setChecked(doublePress);
    rbSingle->setChecked(!doublePress);
    cbAntialias->setChecked(settings.AntialiasFilter != 0);
    // Stored levels 1 to 3 map to items 0 to 2, and any other level clears the selection. Saving
    // writes currentIndex() + 1, so a cleared selection is stored as 0.
    cbAccessLevel->setCurrentIndex(
        settings.AccessLevel >= 1 && settings.AccessLevel <= 3 ? settings.AccessLevel - 1 : -1);

    // TimerOff maps to the TimerItemOff item, and every other code is used directly as the item
    // index, or -1 when it is past the end. On saving, items at or below TimerItemOff store
    // TimerOff.
    const int timerItem = p.TimerType == TimerOff ? TimerItemOff : p.TimerType;
    cbTimerType->setCurrentIndex(timerItem < cbTimerType->count() ? timerItem : -1);
    cbTimerTypeChange();

    dtpOnceTmrDateOn->setDate(StoredDate(p.TimerStartYear, p.TimerStartMonth, p.TimerStartDay));
    dtpOnceTmrTimeOn->setTime(StoredTime(p.TimerStartHour, p.TimerStartMin));
    dtpOnceTmrDateOff->setDate(StoredDate(p.TimerStopYear, p.TimerStopMonth, p.TimerStopDay));
    dtpOnceTmrTimeOff->setTime(StoredTime(p.TimerStopHour, p.TimerStopMin));
    // Only the start date gets this check. A start date more than six days before or after today,
    // for example ten days ago, is shown as today.
    if (std::abs(QDate::currentDate().daysTo(dtpOnceTmrDateOn->date())) > 6)
        dtpOnceTmrDateOn->setDate(QDate::currentDate());

    // The gain byte is stored 2 above the updown position: byte 2 shows 0 and byte 10 shows 8.
    // ControlsToRecSettings adds the 2 back.
    updnGain->setValue(static_cast<int>(p.PgacGain) - 2);
    cbAGC->setChecked(p.PgacMode == AgcOn);
    updnFAR->setValue(p.PgacFastAttack);
    updnFRR->setValue(p.PgacFastRelease);
    updnSAR->setValue(p.PgacSlowAttack);
    updnSRR->setValue(p.PgacSlowRelease);
    cbAGCClick();
    // This runs after every amplifier updown is set, so the dB texts match the values just loaded.
    UpdateAmpTexts();

    rxseSearchStep->SetValue(settings.SearchStep);

    // The line parameters come after the profile, so the caller-ID item from the record replaces
    // the item 0 chosen above.
    ReadLineParams(settings);

    // The trim runs after the stored item was picked from the full list. With AonOnly, a stored
    // item at or past DetectFsk falls back to item 0.
    SetDetectItems(cbAonOnly->isChecked());
    cbDetectTypeChange();
    FFilling = false;
}

// The pairs are applied in record order, so when a tag appears twice the later pair wins. Each
// case undoes the scaling in WriteLineParams: delay byte 70 shows (100 - 70) * 10 = 300, duration
// byte 25 shows 50, amplitude byte 2 shows -12 and DTMF voltage byte 3 shows 36.
void TfrmRecSettings::ReadLineParams(const TRecSettings& settings) {
    for (const TLineParamPair& pair : settings.LineParams) {
        const std::uint8_t v = pair.Value;
        switch (pair.Tag) {
        case LineTagAnswerAndCallerId: {
            // Auto-answer and caller ID share one byte. AutoAnswerBit is a flag, and the bits
            // under CallerIdMask choose the mode; an unrecognised mode shows as disabled.
            cbAutoAnswer->setChecked((v & AutoAnswerBit) != 0);
            int item = DetectDisabled;
            switch (v & CallerIdMask) {
            case CallerIdDtmf:
                item = DetectDtmf;
                break;
            case CallerIdFsk:
                item = DetectFsk;
                break;
            case CallerIdRussian:
                item = DetectRussian;
                break;
            default:
                break;
            }
            cbDetectType->setCurrentIndex(item);
            cbDetectTypeChange();
            break;
        }
        case LineTagRingVoltage:
            seRingVoltage->SetValue(v);
            break;
        case LineTagBusyVoltage:
            seBusyVoltage->SetValue(v);
            break;
        case LineTagNumberLength:
            seNumLen->SetValue(v);
            break;
        case LineTagRingsBeforeAnswer:
            seSkipRings->SetValue(v);
            break;
        case LineTagFirstRequestDelay:
            seFirstReqDelay->SetValue((100.0 - v) * 10);
            break;
        case LineTagRequestDuration:
            seReqDur->SetValue(v * 2.0);
            break;
        case LineTagRequestFormAndCount:
            // The request form sits in the bits above RequestFormShift, and the count sits in the
            // RequestCountMask bits of the same byte.
            cbReqForms->setCurrentIndex(v >> RequestFormShift);
            seReqCount->SetValue(v & RequestCountMask);
            break;
        case LineTagRequestAmplitude:
            seReqAmp->SetValue(v * -6.0);
            break;
        case LineTagMinDigits:
            seMinDigCount->SetValue(v);
            break;
        case LineTagNextRequestDelay:
            seNextReqDelay->SetValue((100.0 - v) * 10);
            break;
        case LineTagDtmfVoltage:
            seDTMFVoltage->SetValue(v * 12.0);
            break;
        case LineTagDialDelay:
            seDialDelay->SetValue(v);
            break;
        default:
            break; // unknown tags are skipped
        }
    }
}

// This works on a copy of the shown profile and stores it back only at the end, after
// WriteLineParams. Profile fields that no control sets keep their stored bytes. The rate also
// stays when no rate button is checked. The settings-level fields are written straight into
// settings.
void TfrmRecSettings::ControlsToRecSettings(TRecSettings& settings) {
    const std::size_t index = ShownProfileIndex(settings);
    TRecProfile p = settings.Profiles[index];

    const QByteArray name = edProfileName->text().toLatin1().left(TRecProfile::NameSize);
    // The name is cut to NameSize bytes and the rest is zero-filled. A name of full length is
    // therefore stored with no terminating 0, which the reading scan accepts.
    p.Name.fill(0);
    for (int i = 0; i < name.size(); ++i)
        p.Name[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(name[i]);

    // This chain has no else, so Rate16000, which no button shows, survives a save.
    if (rbSR04000->isChecked())
        p.SampleRate = Rate4000;
    else if (rbSR08000->isChecked())
        p.SampleRate = Rate8000;
    else if (rbSR13333->isChecked())
        p.SampleRate = Rate13333;
    else if (rbSR20000->isChecked())
        p.SampleRate = Rate20000;
    else if (rbSR40000->isChecked())
        p.SampleRate = Rate40000;

    // No compression stores CompressParam 0, and each ADPCM button stores its own fixed param.
    if (rbNoCompress->isChecked()) {
        p.Compress = CompressNone;
        p.CompressParam = 0;
    } else if (rbADPCM2->isChecked()) {
        p.Compress = CompressAdpcm;
        p.CompressParam = AdpcmParam2Bit;
    } else if (rbADPCM4->isChecked()) {
        p.Compress = CompressAdpcm;
        p.CompressParam = AdpcmParam4Bit;
    } else if (rbuLaw->isChecked()) {
        p.Compress = CompressULaw;
        // With no scale selected the stored index stays.
        if (cbScale->currentIndex() >= 0)
            p.CompressParam = static_cast<std::uint8_t>(cbScale->currentIndex());
    }

    // Any non-zero byte is on: an "on" byte the user left on stays as it was (a new image
    // holds 1), so that showing a profile never changes it.
    if (!cbCyclicRec->isChecked())
        p.CyclicRecord = 0;
    else if (p.CyclicRecord == 0)
        p.CyclicRecord = CyclicRecordOn;
    // Committed first clamps the edit to its own range. ToByte then keeps the integer part within
    // 0 to 255.
    p.CycleBufSize = ToByte(Committed(rxseCycleLen));

    p.Vas = cbVAS->isChecked() ? VasOn : 0;
    // VasLevel is a signed byte, so a negative updown value from -128 to -1 round-trips through
    // the record.
    p.VasLevel = static_cast<std::int8_t>(updnOffVol->value());
    p.VasTime = static_cast<std::uint8_t>(updnOffTime->value());

    // Items 0 to 2 store levels 1 to 3, and no selection (-1) stores 0, which reloads as no
    // selection.
    settings.AccessLevel = static_cast<std::uint8_t>(cbAccessLevel->currentIndex() + 1);
    settings.KeyPressType = rbDouble->isChecked() ? 1 : 0;
    settings.AntialiasFilter = cbAntialias->isChecked() ? 1 : 0;

    const int timerItem = cbTimerType->currentIndex();
    p.TimerType = timerItem > TimerItemOff ? static_cast<std::uint8_t>(timerItem) : TimerOff;

    const QDate startDate = dtpOnceTmrDateOn->date();
    const QTime startTime = dtpOnceTmrTimeOn->time();
    // The year takes 16 bits and every other part takes one byte. Seconds are dropped, matching
    // StoredTime, which loads them as 0.
    p.TimerStartYear = static_cast<std::uint16_t>(startDate.year());
    p.TimerStartMonth = static_cast<std::uint8_t>(startDate.month());
    p.TimerStartDay = static_cast<std::uint8_t>(startDate.day());
    p.TimerStartHour = static_cast<std::uint8_t>(startTime.hour());
    p.TimerStartMin = static_cast<std::uint8_t>(startTime.minute());
    const QDate stopDate = dtpOnceTmrDateOff->date();
    const QTime stopTime = dtpOnceTmrTimeOff->time();
    p.TimerStopYear = static_cast<std::uint16_t>(stopDate.year());
    p.TimerStopMonth = static_cast<std::uint8_t>(stopDate.month());
    p.TimerStopDay = static_cast<std::uint8_t>(stopDate.day());
    p.TimerStopHour = static_cast<std::uint8_t>(stopTime.hour());
    p.TimerStopMin = static_cast<std::uint8_t>(stopTime.minute());

    // The low byte of the position is taken before the 2 is added. Position 6 stores 8. Position
    // -2 gives 254 + 2 = 256, which wraps to byte 0, and RecSettingsToControls reads that back as
    // 0 - 2 = -2.
    p.PgacGain = static_cast<std::uint8_t>((updnGain->value() & 0xFF) + 2);
    p.PgacMode = cbAGC->isChecked() ? AgcOn : AgcOff;
    p.PgacFastAttack = static_cast<std::uint8_t>(updnFAR->value());
    p.PgacFastRelease = static_cast<std::uint8_t>(updnFRR->value());
    p.PgacSlowAttack = static_cast<std::uint8_t>(updnSAR->value());
    p.PgacSlowRelease = static_cast<std::uint8_t>(updnSRR->value());

    settings.SearchStep = ToByte(Committed(rxseSearchStep));

    // WriteLineParams writes into settings directly. The profile copy is stored last, and this is
    // the only place that writes settings.Profiles[index].
    WriteLineParams(settings);
    settings.Profiles[index] = p;
}

// The whole pair list is rebuilt from the controls in a fixed order. It replaces every pair the
// record held, including tags that ReadLineParams skipped.
void TfrmRecSettings::WriteLineParams(TRecSettings& settings) {
    std::uint8_t answer = cbAutoAnswer->isChecked() ? AutoAnswerBit : 0;
    const bool aonOnly = cbAonOnly->isChecked();
    switch (cbDetectType->currentIndex()) {
    case DetectRussian:
        answer |= CallerIdRussian;
        break;
    case DetectFsk:
        // With AonOnly, an FSK or DTMF selection is stored as the CallerIdRussian mode.
        answer |= aonOnly ? CallerIdRussian : CallerIdFsk;
        break;
    case DetectDtmf:
        answer |= aonOnly ? CallerIdRussian : CallerIdDtmf;
        break;
    default:
        break;
    }
    // Divisions rather than products with 0.1 or 1/12, so that exact values stay exact
    // (300 x 0.1 is a hair above 30 and would store 69 for 300 ms).
    const double firstDelay = 100.0 - Committed(seFirstReqDelay) / 10.0;
    // For both delays, 0 ms stores 100, and anything above 1000 ms gives a negative value that
    // ToByte stores as 0.
    const double nextDelay = 100.0 - Committed(seNextReqDelay) / 10.0;
    // The form is multiplied by 2^RequestFormShift rather than shifted, and the count is masked so
    // it cannot spill into the form bits. No selected form (-1) makes the whole value negative,
    // which ToByte stores as 0.
    const int formAndCount = cbReqForms->currentIndex() * (1 << RequestFormShift) |
                             (CommittedInt(seReqCount) & RequestCountMask);
    // Duration 50 stores 25, and DTMF voltage 36 stores 3. Amplitude is divided by -6, so -12
    // stores 2, while a positive amplitude gives a negative quotient that stores 0.
    const std::array<TLineParamPair, TRecSettings::PairCount> pairs = {{
        {LineTagAnswerAndCallerId, answer},
        {LineTagRingVoltage, ToByte(Committed(seRingVoltage))},
        {LineTagBusyVoltage, ToByte(Committed(seBusyVoltage))},
        {LineTagNumberLength, ToByte(Committed(seNumLen))},
        {LineTagRingsBeforeAnswer, ToByte(Committed(seSkipRings))},
        {LineTagFirstRequestDelay, ToByte(firstDelay)},
        {LineTagRequestDuration, ToByte(Committed(seReqDur) / 2.0)},
        {LineTagRequestFormAndCount, ToByte(formAndCount)},
        {LineTagRequestAmplitude, ToByte(Committed(seReqAmp) / -6.0)},
        {LineTagMinDigits, ToByte(Committed(seMinDigCount))},
        {LineTagNextRequestDelay, ToByte(nextDelay)},
        {LineTagDtmfVoltage, ToByte(Committed(seDTMFVoltage) / 12.0)},
        {LineTagDialDelay, ToByte(Committed(seDialDelay))},
    }};
    settings.LineParams = pairs;
}

void TfrmRecSettings::RefreshMinRecTime(const TRecProfile& profile, unsigned divisor) {
    // The time stays 0 seconds when there is no recorder or the recorder is not idle. The 64-bit
    // count is cut to its low 32 bits before formatting.
    std::uint64_t seconds = 0;
    // The free-block list belongs to a running scan until the state reads idle again. The
    // status panel shows the same figure for the recorder's current profile.
    if (FRecorder && FRecorder->GetState() == StateIdle)
        seconds = FRecorder->MinRecordTimeOf(profile);
    const QString time = SecToTimeStr(static_cast<std::uint32_t>(seconds & 0xFFFFFFFFu));
    // For example, an 8000 Hz rate code with 4-bit ADPCM shows 8000 * 2 / 4 = 4000, and the ratio
    // shows as 1/4.
    const std::uint32_t bitRate = RateCodeToHz(profile.SampleRate) * 2 / divisor;
    lbMinRecTime->setText(Lang("MinRecordTimeStr") + " " + time + "; " + Lang("BitRateStr") + " " +
                          QString::number(bitRate) + "; " + Lang("CpRatioStr") + "1/" +
                          QString::number(divisor));
}

void TfrmRecSettings::FillPresetCombos(const TRecProfile& profile) {
    // The combos are emptied first, so with no recorder they stay blank. Otherwise each one lists
    // the recorder's presets and selects the index that the matching Find...Preset returns for
    // this profile.
    cbQuality->clear();
    cbVasPreset->clear();
    cbAmpPreset->clear();
    if (!FRecorder)
        return;
    for (const TQualityPreset& preset : FRecorder->GetQualityPresets())
        cbQuality->addItem(QString::fromStdString(preset.Name));
    cbQuality->setCurrentIndex(FRecorder->FindQualityPreset(profile));
    for (const TAmpPreset& preset : FRecorder->GetAmpPresets())
        cbAmpPreset->addItem(QString::fromStdString(preset.Name));
    cbAmpPreset->setCurrentIndex(FRecorder->FindAmpPreset(profile));
    for (const TVasPreset& preset : FRecorder->GetVasPresets())
        cbVasPreset->addItem(QString::fromStdString(preset.Name));
    cbVasPreset->setCurrentIndex(FRecorder->FindVasPreset(profile));
}

void TfrmRecSettings::UpdateAmpTexts() {
    // Gain shows (position + 2) * 0.5 - 1 dB, so position 0 shows 0.0 and position 6 shows 3.0.
    // Attack and release show 2.44140625 * 2^position with two decimals: 0 shows 2.44 and 3 shows
    // 19.53.
    edGain->setText(FixedDb((updnGain->value() + 2) * 0.5 - 1, 1));
    edFAR->setText(FixedDb(std::ldexp(2.44140625, updnFAR->value()), 2));
    edFRR->setText(FixedDb(std::ldexp(2.44140625, updnFRR->value()), 2));
    edSAR->setText(FixedDb(std::ldexp(2.44140625, updnSAR->value()), 2));
    edSRR->setText(FixedDb(std::ldexp(2.44140625, updnSRR->value()), 2));
    edOffVol->setText(QString::number(updnOffVol->value()));
    edOffTime->setText(QString::number(updnOffTime->value()));
}

void TfrmRecSettings::LoadProgramOptions(const TProgramOptions& options) {
    cbHideSplitting->setChecked(options.HideSplitting);
    cbHideMaskEdit->setChecked(options.HideMaskEdit);
    cbSimpleVas->setChecked(options.SimpleVasSetup);
    cbSimpleQuality->setChecked(options.SimpleQualitySetup);
    cbSimpleAmp->setChecked(options.SimpleAmpSetup);
    cbDisableFlash->setChecked(options.DisableFlashDrive);
    cbHideFlash->setChecked(options.HideFlashDrive);
    cbDisableEditor->setChecked(options.DisableEditor);
    cbHideEditor->setChecked(options.HideEditor);
    cbShowParts->setChecked(options.ShowVoiceParts);
    cbSkipSilence->setChecked(options.SkipSilence);
    cbAutoDel->setChecked(options.AutoDelete);
    cbNonDownOnly->setChecked(options.NonDownOnly);
    cbAutoDownload->setChecked(options.AutoDownload);
    cbSync->setChecked(options.SyncTime);
    // What splitting is in effect: 0 (or less) splits nothing and shows "no limit"; a size
    // above the edit's range, written by hand, is shown as it is.
    rxsePartSize->SetMaxValue(
        std::max(static_cast<double>(MaxPartSizeMb), static_cast<double>(options.MaxOutputSize)));
    // The maximum is raised to the stored size when that is larger, so SetValue does not clamp it.
    // A negative size is shown as 0. FLoadedPartSize takes the value the edit really holds, which
    // is what CommitValue returns if the user changes nothing.
    rxsePartSize->SetValue(static_cast<double>(std::max<std::int64_t>(options.MaxOutputSize, 0)));
    FLoadedMaxOutputSize = options.MaxOutputSize;
    FLoadedPartSize = rxsePartSize->Value();
    cbFNMask->setEditText(options.FileNameMask);
    edDefFolder->setText(options.DefFolder);
    {
        // Loading the options is no change of the user's.
        const QSignalBlocker blocker(cbDisErase);
        cbDisErase->setChecked(options.NonSavedEraseDisable);
    }
    cbHideExpert->setChecked(options.HideExpert);
    cbHideAdvExpert->setChecked(options.HideAdvExpert);
    cbAonOnly->setChecked(options.AonOnly);
    cbSorvane->setChecked(options.SorvaneFormat);
    cbHideSorvane->setChecked(options.HideSorvaneFormat);
    cbHideAmpSettings->setChecked(options.HideAmpSettings);
    // cbFNMaskChange runs once, after the mask text is in place.
    cbFNMaskChange();
}

bool TfrmRecSettings::SaveProgramOptions(TProgramOptions& options) {
    // The comparison runs before ShowVoiceParts is overwritten. Its result is what the method
    // returns.
    const bool showPartsChanged = cbShowParts->isChecked() != options.ShowVoiceParts;
    options.HideSplitting = cbHideSplitting->isChecked();
    options.HideMaskEdit = cbHideMaskEdit->isChecked();
    options.SimpleVasSetup = cbSimpleVas->isChecked();
    options.SimpleQualitySetup = cbSimpleQuality->isChecked();
    options.SimpleAmpSetup = cbSimpleAmp->isChecked();
    options.DisableFlashDrive = cbDisableFlash->isChecked();
    options.HideFlashDrive = cbHideFlash->isChecked();
    options.DisableEditor = cbDisableEditor->isChecked();
    options.HideEditor = cbHideEditor->isChecked();
    options.ShowVoiceParts = cbShowParts->isChecked();
    options.SkipSilence = cbSkipSilence->isChecked();
    options.AutoDelete = cbAutoDel->isChecked();
    options.NonDownOnly = cbNonDownOnly->isChecked();
    options.AutoDownload = cbAutoDownload->isChecked();
    options.SyncTime = cbSync->isChecked();
    // A size the edit shows differently (below 0 as "no limit") stays as it was unless the
    // user picked another.
    const double partSize = rxsePartSize->CommitValue();
    // For example, a loaded -1 shows as 0, and an edit left at 0 saves -1 again. Typing 250 saves
    // 250.
    options.MaxOutputSize = partSize == FLoadedPartSize
                                ? FLoadedMaxOutputSize
                                : static_cast<std::int64_t>(std::trunc(partSize));
    // The remembered pair moves to what was just saved, so a second save compares against this one
    // and not against the first load.
    FLoadedMaxOutputSize = options.MaxOutputSize;
    FLoadedPartSize = partSize;
    options.FileNameMask = cbFNMask->currentText();
    options.DefFolder = edDefFolder->text();
    options.NonSavedEraseDisable = cbDisErase->isChecked();
    options.HideExpert = cbHideExpert->isChecked();
    options.HideAdvExpert = cbHideAdvExpert->isChecked();
    options.AonOnly = cbAonOnly->isChecked();
    options.SorvaneFormat = cbSorvane->isChecked();
    options.HideSorvaneFormat = cbHideSorvane->isChecked();
    options.HideAmpSettings = cbHideAmpSettings->isChecked();
    return showPartsChanged;
}

/*
 * Keeps the states of a window's input controls in an INI file. Each control kind maps to a GBK
 * section, and each control is keyed by its name. Restoring walks the window's controls of one
 * section in definition order and reads each value, with the control's current state as the
 * default. Saving writes one key and ignores a failed write. Init must set the window first: with
 * no window, FindControlsOfKind finds nothing, so every restore and save over a section does
 * nothing.
 */
#include "app/controls/control_state_store.h"

#include "app/controls/controls.h"
#include "app/shell/gbk_text.h"
#include "store/files.h"
#include "store/ini_profile.h"
#include "store/settings_names.h"
#include "text/address.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace tallyra {

namespace {

// Edit boxes and multi-line edit boxes share one section. Every other kind gets empty text, which
// FindControlsOfKind never matches.
Text SectionOf(ControlKind kind)
{
    switch (kind) {
    case ControlKind::EditBox:
    case ControlKind::MultiLineEditBox:
        return EditBoxSection();
    case ControlKind::ComboBox:
        return ComboBoxSection();
    case ControlKind::RadioButton:
        return RadioButtonSection();
    case ControlKind::CheckBox:
        return CheckBoxSection();
    default:
        return {};
    }
}

Text ChoiceText(bool selected)
{
    return selected ? GbkOf(kSelectedValue) : GbkOf(kClearedValue);
}

} // namespace

Text EditBoxSection()
{
    return GbkOf(kEditBoxSection);
}

Text ComboBoxSection()
{
    return GbkOf(kComboBoxSection);
}

Text RadioButtonSection()
{
    return GbkOf(kRadioButtonSection);
}

Text CheckBoxSection()
{
    return GbkOf(kCheckBoxSection);
}

Text ProgramFileName()
{
    const QString path = QCoreApplication::applicationFilePath();
    return ToGbk(path.isEmpty() ? QStringLiteral("tallyra") : QFileInfo(path).fileName());
}

// This name keeps the program's whole file name, while Init's fallback uses the part before
// ".exe". For example, "tallyra.exe" gives "tallyra.exe.ini" here.
ControlStateStore::ControlStateStore()
    : m_fileName(CurrentDirectory() + "\\" + ProgramFileName() + ".ini")
{ }

ControlStateStore::~ControlStateStore() = default;

std::unique_ptr<ControlStateStore> ControlStateStore::Copy() const
{
    return std::make_unique<ControlStateStore>(*this);
}

void ControlStateStore::Init(const Text &fileName, QWidget *window)
{
    m_fileName = fileName;
    if (m_fileName.empty()) {
        const Text program = ProgramFileName();
        const Text stem = TextBeforeMarker(program, ".exe", false);
        // When TextBeforeMarker yields empty text, the whole program file name is used as the
        // stem.
        m_fileName = CurrentDirectory() + "\\" + (stem.empty() ? program : stem) + ".ini";
    }
    m_window = window;
}

// Restores edit boxes first, then radio buttons, then check boxes, and combo boxes last.
void ControlStateStore::RestoreAll()
{
    RestoreEditBoxes();
    RestoreRadioButtons();
    RestoreCheckBoxes();
    RestoreComboBoxes();
}

void ControlStateStore::SaveEventEditBox(QWidget *eventControl, bool clearFirst)
{
    SaveText(EditBoxSection(), eventControl, clearFirst);
}

void ControlStateStore::SaveEventComboBox(QWidget *eventControl, bool clearFirst)
{
    SaveText(ComboBoxSection(), eventControl, clearFirst);
}

void ControlStateStore::SaveAllRadioButtons()
{
    const Text section = RadioButtonSection();
    // Writes every radio button, cleared ones too, so a whole group's choice is stored.
    for (QWidget *control : FindControlsOfKind(m_window, section))
        static_cast<void>(WriteProfileText(
            m_fileName, section, ControlName(control), ChoiceText(IsSelected(control))));
}

void ControlStateStore::SaveEventCheckBox(QWidget *eventControl)
{
    if (!eventControl)
        return;
    static_cast<void>(WriteProfileText(m_fileName, CheckBoxSection(), ControlName(eventControl),
        ChoiceText(IsSelected(eventControl))));
}

void ControlStateStore::RestoreEditBoxes()
{
    RestoreTexts(EditBoxSection());
}

void ControlStateStore::RestoreComboBoxes()
{
    RestoreTexts(ComboBoxSection());
}

void ControlStateStore::RestoreRadioButtons()
{
    RestoreChoices(RadioButtonSection());
}

void ControlStateStore::RestoreCheckBoxes()
{
    RestoreChoices(CheckBoxSection());
}

void ControlStateStore::SaveEditBox(QWidget *editBox, bool clearFirst)
{
    SaveText(EditBoxSection(), editBox, clearFirst);
}

void ControlStateStore::RestoreTexts(const Text &section)
{
    for (QWidget *control : FindControlsOfKind(m_window, section)) {
        const Text current = ControlText(control);
        // Passing the current text as the default means a missing key leaves the control
        // unchanged. The text is set only when the stored value differs.
        const Text value = GetProfileText(m_fileName, section, ControlName(control), current);
        if (value != current)
            SetControlText(control, value);
    }
}

void ControlStateStore::RestoreChoices(const Text &section)
{
    for (QWidget *control : FindControlsOfKind(m_window, section)) {
        // With the current state as the default, a missing key keeps the selection. Any stored
        // value that IsTrueText rejects clears the control.
        const Text value = GetProfileText(
            m_fileName, section, ControlName(control), ChoiceText(IsSelected(control)));
        SetSelected(control, IsTrueText(value));
    }
}

void ControlStateStore::SaveText(const Text &section, QWidget *control, bool clearFirst)
{
    if (!control)
        return;
    // Clearing first empties the control, so the empty text is what gets written.
    if (clearFirst)
        SetControlText(control, {});
    // A setting that cannot be written is given up: the window works on with what it shows.
    static_cast<void>(
        WriteProfileText(m_fileName, section, ControlName(control), ControlText(control)));
}

bool IsTrueText(const Text &text)
{
    return IsTrueProfileText(text);
}

std::vector<QWidget *> FindControlsOfKind(QWidget *window, const Text &section)
{
    std::vector<QWidget *> found;
    if (!window || section.empty())
        return found;
    for (QWidget *control : window->findChildren<QWidget *>()) {
        const std::optional<ControlKind> kind = KindOf(control);
        if (kind && SectionOf(*kind) == section)
            found.push_back(control);
    }
    // Controls with an equal DefinitionOrder keep the order that findChildren returned them in.
    std::stable_sort(found.begin(), found.end(),
        [](const QWidget *a, const QWidget *b) { return DefinitionOrder(a) < DefinitionOrder(b); });
    return found;
}

} // namespace tallyra

#pragma once

#include "text/text.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace tallyra {

// The settings file's sections (settings_names.h) as GBK text.
Text EditBoxSection();
Text ComboBoxSection();
Text RadioButtonSection();
Text CheckBoxSection();

// Keeps the states of a window's input controls in an INI file: restores every control of
// a kind by its name at start, and saves one control whenever it changes.
// Copy, SaveAllRadioButtons, SaveEventCheckBox and SaveEditBox have no caller in this
// program; they are kept, with the order of the operations, for callers outside it.
class ControlStateStore
{
public:
    // The file name starts as the current directory, a backslash, the program's file name
    // and ".ini"; there is no window yet.
    ControlStateStore();
    ControlStateStore(const ControlStateStore &) = default;
    ControlStateStore &operator=(const ControlStateStore &) = default;

    virtual ~ControlStateStore();
    virtual std::unique_ptr<ControlStateStore> Copy() const;
    // An empty file name makes one up from the program's file name.
    virtual void Init(const Text &fileName, QWidget *window);
    virtual void RestoreAll();
    virtual void SaveEventEditBox(QWidget *eventControl, bool clearFirst);
    virtual void SaveEventComboBox(QWidget *eventControl, bool clearFirst);
    virtual void SaveAllRadioButtons();
    virtual void SaveEventCheckBox(QWidget *eventControl);
    virtual void RestoreEditBoxes();
    virtual void RestoreComboBoxes();
    virtual void RestoreRadioButtons();
    virtual void RestoreCheckBoxes();
    virtual void SaveEditBox(QWidget *editBox, bool clearFirst);

    const Text &FileName() const { return m_fileName; }
    QWidget *Window() const { return m_window; }

private:
    void RestoreTexts(const Text &section);
    void RestoreChoices(const Text &section);
    void SaveText(const Text &section, QWidget *control, bool clearFirst);

    Text m_fileName;
    QPointer<QWidget> m_window;
};

// "真", "是", "yes", "1", or "true" in any letter case.
bool IsTrueText(const Text &text);

// Every control of the window whose kind is stored under `section`, at any depth (hidden
// tab pages and group boxes too), in the order the window defines them.
std::vector<QWidget *> FindControlsOfKind(QWidget *window, const Text &section);

// The program's own file name with its extension, as GBK text.
Text ProgramFileName();

} // namespace tallyra

// Pieces every window of the demonstration program uses: controls named by their id, numbers
// read from edits the way the program reads them, time-code text, the per-user state folder,
// and the file choosers and message boxes, which a test can replace.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QWidget;

namespace demo {

// The file choosers and message boxes. Each runs on the GUI thread; an empty result is a
// cancelled chooser. Tests replace them to answer without a screen.
struct Dialogs {
    // title, filter (Qt form), default suffix
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> openFile;
    // title, filter
    std::function<QString(QWidget*, const QString&, const QString&)> saveFile;
    // caption, text
    std::function<void(QWidget*, const QString&, const QString&)> message;
};
Dialogs& CurrentDialogs();
// Restores the choosers and boxes of the program.
void UseDefaultDialogs();

// The program's own message box (caption "Vx7000castDemo").
void Message(QWidget* parent, const QString& text);

// Controls whose object name is their id.
QLineEdit* MakeEdit(QWidget* parent, int id, const QString& text = {});
QPushButton* MakeButton(QWidget* parent, int id, const QString& caption);
QCheckBox* MakeCheck(QWidget* parent, int id, const QString& caption);
QRadioButton* MakeRadio(QWidget* parent, int id, const QString& caption);
QComboBox* MakeList(QWidget* parent, int id);
QLabel* MakeStatic(QWidget* parent, int id, const QString& text);
QScrollBar* MakeBar(QWidget* parent, int id, int minimum, int maximum);
QString IdName(int id);

// Numbers typed into edits, read like the C library reads them ("%d", "%u", "%x", "%f"):
// leading blanks skipped, as much as forms a number taken, 0 when nothing does.
int ReadDecimal(const QLineEdit* edit);
unsigned ReadUnsigned(const QLineEdit* edit);
unsigned ReadHex(const QLineEdit* edit);
// false when the text does not start with a number.
bool ReadFraction(const QLineEdit* edit, double* value);

// "hh:mm:ss:ff" of a packed time code.
QString TimeCodeText(std::uint32_t packed);
// A time code packed from its fields.
std::uint32_t PackTimeCode(unsigned hours, unsigned minutes, unsigned seconds, unsigned frames);

// Text for the SDK (UTF-8).
std::string Narrow(const QString& text);

// The per-user state folder of the kit ($XDG_STATE_HOME/vx7000cast, else
// ~/.local/state/vx7000cast), created for its owner only; empty when it cannot be made.
std::string StateFolder();

} // namespace demo

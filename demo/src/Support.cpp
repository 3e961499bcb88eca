/*
 * Implements the shared helpers. The dialogs live in one function-local static that tests may
 * overwrite field by field and UseDefaultDialogs resets. Every control factory names its widget
 * with the decimal id. Every number reader turns the edit's text into UTF-8 and parses it with
 * sscanf. StateFolder builds its path one level at a time, and each level must be a directory
 * owned by the current user.
 */
#include "Support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace demo {

namespace {

// The open chooser accepts only an existing file; the suffix is applied only when non-empty.
Dialogs DefaultDialogs() {
    Dialogs d;
    d.openFile = [](QWidget* parent, const QString& title, const QString& filter,
                    const QString& suffix) {
        QFileDialog dialog(parent, title, QString(), filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (!suffix.isEmpty()) {
            dialog.setDefaultSuffix(suffix);
        }
        // A cancelled dialog, or one with no selection, yields an empty string, which callers
        // treat as cancel.
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().front()
                   : QString();
    };
    d.saveFile = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, QString(), filter);
    };
    d.message = [](QWidget* parent, const QString& caption, const QString& text) {
        QMessageBox::information(parent, caption, text, QMessageBox::Ok);
    };
    return d;
}

std::string Utf8(const QLineEdit* edit) {
    return edit == nullptr ? std::string() : edit->text().toUtf8().toStdString();
}

bool MakeOwnFolder(const std::string& path) {
    // EEXIST is accepted so that a folder already present still reaches the ownership check below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    // The path passes only when it is a directory whose owner is the real user id; a regular file
    // of that name fails.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

} // namespace

Dialogs& CurrentDialogs() {
    // Built on the first call; a test's replacement stays in effect for every later caller until
    // UseDefaultDialogs.
    static Dialogs dialogs = DefaultDialogs();
    return dialogs;
}

void UseDefaultDialogs() {
    CurrentDialogs() = DefaultDialogs();
}

void Message(QWidget* parent, const QString& text) {
    CurrentDialogs().message(parent, QStringLiteral("Vx7000castDemo"), text);
}

QString IdName(int id) {
    return QString::number(id);
}

QLineEdit* MakeEdit(QWidget* parent, int id, const QString& text) {
    auto* w = new QLineEdit(text, parent);
    w->setObjectName(IdName(id));
    return w;
}

QPushButton* MakeButton(QWidget* parent, int id, const QString& caption) {
    auto* w = new QPushButton(caption, parent);
    w->setObjectName(IdName(id));
    // Keeps a focused button from becoming the page's default button, so Enter does not press it.
    w->setAutoDefault(false);
    return w;
}

QCheckBox* MakeCheck(QWidget* parent, int id, const QString& caption) {
    auto* w = new QCheckBox(caption, parent);
    w->setObjectName(IdName(id));
    return w;
}

QRadioButton* MakeRadio(QWidget* parent, int id, const QString& caption) {
    auto* w = new QRadioButton(caption, parent);
    w->setObjectName(IdName(id));
    return w;
}

QComboBox* MakeList(QWidget* parent, int id) {
    auto* w = new QComboBox(parent);
    w->setObjectName(IdName(id));
    return w;
}

QLabel* MakeStatic(QWidget* parent, int id, const QString& text) {
    auto* w = new QLabel(text, parent);
    w->setObjectName(IdName(id));
    return w;
}

QScrollBar* MakeBar(QWidget* parent, int id, int minimum, int maximum) {
    auto* w = new QScrollBar(Qt::Horizontal, parent);
    w->setObjectName(IdName(id));
    w->setRange(minimum, maximum);
    w->setSingleStep(1);
    w->setPageStep(10);
    return w;
}

int ReadDecimal(const QLineEdit* edit) {
    int value = 0;
    // For example, " 42abc" reads as 42 and "abc" as 0, since sscanf skips leading blanks and
    // stops at the first non-digit.
    return std::sscanf(Utf8(edit).c_str(), "%d", &value) == 1 ? value : 0;
}

unsigned ReadUnsigned(const QLineEdit* edit) {
    unsigned value = 0;
    return std::sscanf(Utf8(edit).c_str(), "%u", &value) == 1 ? value : 0;
}

unsigned ReadHex(const QLineEdit* edit) {
    unsigned value = 0;
    return std::sscanf(Utf8(edit).c_str(), "%x", &value) == 1 ? value : 0;
}

bool ReadFraction(const QLineEdit* edit, double* value) {
    float read = 0;
    // The value is parsed as a float and then widened, so it carries float precision; on failure
    // it is set to 0.
    const bool ok = std::sscanf(Utf8(edit).c_str(), "%f", &read) == 1;
    *value = ok ? static_cast<double>(read) : 0.0;
    return ok;
}

QString TimeCodeText(std::uint32_t packed) {
    // Each field is one byte, from high to low; for example, 0x01020304 prints as "01:02:03:04".
    return QString::asprintf("%02d:%02d:%02d:%02d", (packed >> 24) & 0xFF, (packed >> 16) & 0xFF,
                             (packed >> 8) & 0xFF, packed & 0xFF);
}

std::uint32_t PackTimeCode(unsigned hours, unsigned minutes, unsigned seconds, unsigned frames) {
    // Fields are not masked, so a field above 255 spills into the next-higher byte.
    return (hours << 24) + (minutes << 16) + (seconds << 8) + frames;
}

std::string Narrow(const QString& text) {
    return text.toUtf8().toStdString();
}

std::string StateFolder() {
    std::string base;
    // XDG_STATE_HOME is used only when it is absolute. Otherwise HOME/.local/state is used, and
    // ".local" is created first.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.local";
        if (!MakeOwnFolder(base)) {
            return {};
        }
        base += "/state";
    } else {
        return {};
    }
    if (!MakeOwnFolder(base)) {
        return {};
    }
    // An empty result means some level could not be made or failed the ownership check.
    const std::string folder = base + "/vx7000cast";
    return MakeOwnFolder(folder) ? folder : std::string();
}

} // namespace demo

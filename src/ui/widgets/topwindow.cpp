#include "ui/widgets/topwindow.h"

#include "ui/widgets/accessible.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>

namespace fc::ui {

namespace {

QIcon& programIcon() {
    static QIcon icon;
    return icon;
}

}  // namespace

TopWindow::TopWindow(QString name, bool escCloses, bool enterMovesFocus,
                     std::function<void()> requestClose)
    : name_(std::move(name)),
      requestClose_(std::move(requestClose)),
      escCloses_(escCloses),
      enterMovesFocus_(enterMovesFocus) {
    installAccessibility();
    // The window's own icon: an application icon is left to dialogs (see main).
    if (!programIcon().isNull()) setWindowIcon(programIcon());
}

void TopWindow::setProgramIcon(const QIcon& icon) { programIcon() = icon; }

void TopWindow::watch(QWidget* control) { control->installEventFilter(this); }

void TopWindow::setOuterSize(QSize outer) {
    outer_ = outer;
    fitFrame();
}

QSize TopWindow::outerSize() const { return outer_; }

void TopWindow::fitFrame() {
    // Before the window manager has framed the window the frame is unknown (and
    // without one there is none): the client area then takes the whole size.
    const QMargins m = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    knownFrame_ = m;
    const QSize client(std::max(0, outer_.width() - m.left() - m.right()),
                       std::max(0, outer_.height() - m.top() - m.bottom()));
    if (minimumSize() == maximumSize() && minimumSize() != QSize(0, 0)) {
        setFixedSize(client);
    } else {
        resize(client);
    }
}

namespace {

// X11 sends the repeats of a held key as a release and a press with one
// timestamp. Qt marks such a press as a repeat only if both had arrived when it
// handled the release, so on a busy machine some repeats pass for fresh presses;
// the shared timestamp tells them apart whatever the timing. Process-wide: the
// release may go to the window that was just closed. UI thread only.
quint64 lastEscRelease = 0;  // 0: none seen

void noteEscRelease(const QEvent* event) {
    if (event->type() != QEvent::KeyRelease) return;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) lastEscRelease = key->timestamp();
}

bool isRepeat(const QKeyEvent* event) {
    return event->isAutoRepeat() || (lastEscRelease != 0 && event->timestamp() == lastEscRelease);
}

}  // namespace

bool TopWindow::event(QEvent* event) {
    noteEscRelease(event);
    const bool result = QWidget::event(event);
    if ((event->type() == QEvent::Move || event->type() == QEvent::Show ||
         event->type() == QEvent::Resize) &&
        windowHandle() != nullptr && windowHandle()->frameMargins() != knownFrame_) {
        fitFrame();
    }
    return result;
}

bool TopWindow::handleKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) return false;
    switch (event->key()) {
        case Qt::Key_Escape:
            // Only a fresh press: the repeats of an ESC held to leave another window
            // must not close this one.
            if (!escCloses_ || isRepeat(event)) return escCloses_;
            requestClose_();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // A focused default button takes it; else Enter moves the focus where the
            // design says so; else the first default button is clicked; else nothing.
            auto* focused = qobject_cast<QPushButton*>(focusWidget());
            if (focused != nullptr && focused->isDefault()) {
                focused->click();
            } else if (enterMovesFocus_) {
                focusNextChild();
            } else {
                for (const QPointer<QPushButton>& b : defaultButtons_) {
                    if (b && b->isVisible() && b->isEnabled()) {
                        b->click();
                        break;
                    }
                }
            }
            return true;
        }
        default:
            return false;
    }
}

bool TopWindow::eventFilter(QObject* watched, QEvent* event) {
    noteEscRelease(event);
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

void TopWindow::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event)) return;
    QWidget::keyPressEvent(event);
}

void TopWindow::closeEvent(QCloseEvent* event) {
    // Closing from the frame or the platform goes the same way as a destroy request.
    event->ignore();
    // A window disabled by a modal load refuses to close, as it refuses input: the
    // frame, the window manager or the taskbar may still ask.
    if (!isEnabled()) return;
    requestClose_();
}

}  // namespace fc::ui

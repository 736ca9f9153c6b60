// The layer's windows: created from their designs, loaded (modally or not), placed
// and destroyed. Properties are in layer_properties.cpp, the program's end in lifetime.cpp.
#include "ui/layer/layer.h"

#include "services/core/threads.h"
#include "services/core/untilexit.h"
#include "services/screen.h"
#include "ui/layer/kinds.h"
#include "ui/layer/layer_impl.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/topwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace fc::ui {
namespace {

// Whether a borderless window that covers the primary screen is put in the
// platform's full-screen state. Windows shows such a window over the taskbar as
// it is; elsewhere the window manager or compositor would place it below its
// panels, or (Wayland) wherever it likes.
#if defined(Q_OS_WIN)
constexpr bool kFullScreenState = false;
#else
constexpr bool kFullScreenState = true;
#endif

// The screen whose whole area `r` is, in the program's screen coordinates.
QScreen* screenCoveredBy(const QRect& r) {
    if (r.isEmpty()) return nullptr;
    const QPoint origin = services::screenOrigin();
    // The primary one first: where screens are mirrored, it is the one meant.
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary != nullptr && primary->geometry().translated(-origin) == r) return primary;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().translated(-origin) == r) return screen;
    }
    return nullptr;
}

}  // namespace

void applyBackground(QWidget* w, Color c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, toQColor(c));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->update();
}

QRect Layer::Impl::outerRect(const OpenWindow& w) {
    if (w.fullScreen) return w.written;
    return {w.widget->frameGeometry().topLeft() - services::screenOrigin(), w.widget->outerSize()};
}

void Layer::Impl::place(OpenWindow& w, const QRect& r) {
    TopWindow* tw = w.widget.get();
    QScreen* screen =
        kFullScreenState && w.design.border == Border::None ? screenCoveredBy(r) : nullptr;
    const bool covers = screen != nullptr;
    // Already there: a move or resize asked of a full-screen window would only
    // trouble the window manager.
    if (covers && w.fullScreen && w.written == r) return;
    if (covers) w.written = r;
    if (w.fullScreen) {
        w.fullScreen = false;
        tw->setWindowState(tw->windowState() & ~Qt::WindowFullScreen);
    }
    // Placed as written in any case: without a window manager the full-screen
    // state changes nothing, and the window covers the screen by its place alone.
    tw->move(r.topLeft() + services::screenOrigin());
    tw->setOuterSize(r.size());
    if (covers) {
        w.fullScreen = true;
        // Full screen on the screen it covers, not on whichever the platform guesses.
        tw->setScreen(screen);
        tw->setWindowState(tw->windowState() | Qt::WindowFullScreen);
    }
}

namespace {

services::UntilExit<Layer>& current() {
    static services::UntilExit<Layer> layer;
    return layer;
}

}  // namespace

Layer& Layer::instance() {
    auto& layer = current();
    if (!layer) layer.reset(std::unique_ptr<Layer>(new Layer));
    return *layer;
}

void Layer::end() { current().reset(); }

Layer::Layer() : d_(std::make_unique<Impl>()) {}

Layer::~Layer() { closeAll(); }

void Layer::prepare() {
    static bool hooked = false;
    if (!hooked) {
        // A layer still here when the application object goes (tests, or a program
        // that never entered its loop) is let go while Qt can still take it down.
        qAddPostRoutine(&Layer::end);
        hooked = true;
    }
    QApplication::setQuitOnLastWindowClosed(false);
}

void Layer::endThread(services::ThreadHandle handle) {
    const services::Ended how = services::endThread(handle);
    if (how != services::Ended::NotRunning)
        d_->queue.settle(handle, how == services::Ended::Finished);
}

void Layer::setDesign(const QString& window, WindowDesign wd) {
    d_->designs[window] = std::move(wd);
}

const WindowDesign* Layer::design(const QString& window) const {
    auto it = d_->designs.find(window);
    return it == d_->designs.end() ? nullptr : &it->second;
}

namespace {

// What every kind's widget takes from its design: its name, place, visibility and
// place in the focus chain.
void applyCommon(QWidget* widget, const ComponentDesign& cd) {
    widget->setObjectName(cd.name);
    if (!cd.accessibleName.isEmpty()) widget->setAccessibleName(cd.accessibleName);
    widget->setGeometry(cd.place);
    widget->setVisible(cd.visible);
    widget->setEnabled(cd.enabled);
    if (!cd.tabStop && widget->focusPolicy() != Qt::NoFocus) widget->setFocusPolicy(Qt::ClickFocus);
}

// Tab runs from the last stored component to the first.
void chainTabOrder(const OpenWindow& w) {
    QWidget* previous = nullptr;
    for (auto it = w.components.rbegin(); it != w.components.rend(); ++it) {
        QWidget* widget = (*it)->widget;
        if (widget == nullptr || widget->focusPolicy() == Qt::NoFocus || !(*it)->design.tabStop)
            continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

// The first control in Tab order takes the focus.
void focusFirstControl(const OpenWindow& w) {
    for (auto it = w.components.rbegin(); it != w.components.rend(); ++it) {
        QWidget* c = (*it)->widget;
        if (c != nullptr && (*it)->design.tabStop && c->isVisible() && c->isEnabled() &&
            (c->focusPolicy() & Qt::TabFocus)) {
            c->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

Qt::WindowFlags windowFlags(const WindowDesign& wd, bool modal) {
    // Dialog type for a modal load: see makeTransient().
    Qt::WindowFlags flags = modal ? Qt::Dialog : Qt::Window;
    if (wd.border == Border::None) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
        if (wd.systemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (wd.minimizeButton) flags |= Qt::WindowMinimizeButtonHint;
        if (wd.maximizeButton) flags |= Qt::WindowMaximizeButtonHint;
    }
    if (wd.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
    if (!wd.takesFocus) flags |= Qt::WindowDoesNotAcceptFocus;
    return flags;
}

}  // namespace

void Layer::Impl::createComponents(OpenWindow& w) {
    const std::function<bool()> windowLive = [this, window = w.name] {
        const OpenWindow* ow = find(window);
        return ow != nullptr && !ow->pending;
    };
    std::vector<QWidget*> stacked;
    for (const ComponentDesign& cd : w.design.components) {
        auto oc = std::make_unique<OpenComponent>();
        oc->design = cd;
        oc->place = cd.place;
        createKind(w, *oc, windowLive);
        if (QWidget* widget = oc->widget) {
            applyCommon(widget, cd);
            w.widget->watch(widget);
            stacked.push_back(widget);
        }
        w.byName[cd.name] = oc.get();
        w.components.push_back(std::move(oc));
    }
    // The first stored component lies on top of all later ones.
    for (QWidget* widget : stacked) widget->lower();
    chainTabOrder(w);
}

std::unique_ptr<OpenWindow> Layer::Impl::makeWindow(const QString& name, const WindowDesign& design,
                                                    bool modal) {
    auto ow = std::make_unique<OpenWindow>();
    ow->name = name;
    ow->design = design;  // as the design stood when the load began
    ow->background = design.background;
    const WindowDesign& wd = ow->design;

    ow->widget = std::make_unique<TopWindow>(name, wd.escCloses, wd.enterMovesFocus,
                                             [name] { Layer::instance().destroy(name); });
    TopWindow* top = ow->widget.get();
    top->setWindowFlags(windowFlags(wd, modal));
    top->setWindowTitle(wd.title);
    if (!wd.accessibleName.isEmpty()) top->setAccessibleName(wd.accessibleName);
    applyBackground(top, ow->background);
    // A fixed frame: the user cannot resize it (the size follows the design).
    if (wd.border == Border::Fixed) top->setFixedSize(wd.outerSize);
    // Centred on the primary screen.
    place(*ow, QRect(QPoint((services::screenWidth() - wd.outerSize.width()) / 2,
                            (services::screenHeight() - wd.outerSize.height()) / 2),
                     wd.outerSize));
    return ow;
}

// A modal window has no taskbar button of its own: it belongs to the window behind
// it, as a transient (owned) window, which platforms leave out of the taskbar (only
// dialog-type windows get that from the platform).
void Layer::Impl::makeTransient(OpenWindow& w) {
    w.widget->winId();
    for (auto& [otherName, other] : windows) {
        if (otherName != w.name && !other->pending) {
            other->widget->winId();
            w.widget->windowHandle()->setTransientParent(other->widget->windowHandle());
            return;
        }
    }
}

// The other windows take no input while a modal one is open; they get back their
// enabled state and focus when it goes.
void Layer::Impl::disableOthers(OpenWindow& w) {
    for (auto& [otherName, other] : windows) {
        if (otherName == w.name) continue;
        QWidget* widget = other->widget.get();
        w.disabledByMe.push_back({widget, widget->isEnabled(), widget->focusWidget()});
        widget->setEnabled(false);
    }
}

// An open window is only brought forward; one waiting to be destroyed goes first.
// Returns true when the window is open and was brought forward.
bool Layer::Impl::bringForward(const QString& name) {
    OpenWindow* existing = find(name);
    if (existing == nullptr) return false;
    if (existing->pending) {
        finishDestroy(name);  // the old one goes before the new one comes
        return false;
    }
    QWidget* w = existing->widget.get();
    if (w->isMinimized()) {
        w->showNormal();
    } else {
        w->raise();
        if (existing->design.takesFocus) w->activateWindow();
    }
    return true;
}

bool Layer::load(const QString& name, bool modal) {
    if (d_->bringForward(name)) return true;
    auto dit = d_->designs.find(name);
    if (dit == d_->designs.end()) return false;

    // The new window takes the focus from the open ones. An integer box that holds
    // it is tidied now, as the focus leaving it would, so that the created handler
    // never reads it untidied (where a click on a button leaves the focus in it).
    for (auto& [otherName, other] : d_->windows) {
        if (auto* box = qobject_cast<EditBox*>(other->widget->focusWidget())) box->tidy();
    }

    OpenWindow& w = *(d_->windows[name] = d_->makeWindow(name, dit->second, modal));
    d_->createComponents(w);
    std::shared_ptr<bool> gone = w.gone;
    if (w.design.onCreated) w.design.onCreated();
    if (*gone) return false;  // the created handler had it destroyed at once

    if (modal) d_->makeTransient(w);
    TopWindow* top = w.widget.get();
    top->show();
    top->raise();
    if (w.design.takesFocus) top->activateWindow();
    if (modal) d_->disableOthers(w);
    focusFirstControl(w);

    if (modal && !*gone) {
        QEventLoop loop;
        w.loop = &loop;
        ++modalLoads_;
        loop.exec(QEventLoop::DialogExec);
        --modalLoads_;
    }
    return true;
}

void Layer::closeInTurn() {
    if (closingInTurn_) return;  // already on its way
    closingInTurn_ = true;
    closeNextInTurn();
}

void Layer::closeNextInTurn() {
    // Each step waits for the call stack of the one before to unwind: a window
    // destroyed while a call of its own (a modal load, a dialog it opened) is still
    // running would pull its widgets from under that call.
    constexpr int kStepMs = 10;
    const auto nextStep = [this] {
        QTimer::singleShot(kStepMs, &d_->queue, [this] { closeNextInTurn(); });
    };
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        nextStep();
        return;
    }
    const auto ours = [this](const QWidget* widget) {
        for (const auto& [name, w] : d_->windows) {
            if (w->widget.get() == widget) return true;
        }
        return false;
    };
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && !ours(modal)) {
        // Qt's own dialogs (the colour dialog, a message box), as their Cancel would.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        nextStep();
        return;
    }
    OpenWindow* top = nullptr;
    for (auto& [name, w] : d_->windows) {
        if (w->pending) {
            nextStep();
            return;
        }
        // A modal load disables the windows below it: the enabled one is on top.
        if (w->loop != nullptr && w->widget->isEnabled()) top = w.get();
    }
    if (top != nullptr) {
        destroy(top->name);
        nextStep();
        return;
    }
    if (modalLoads_ > 0) {
        nextStep();
        return;
    }
    // Only windows without a modal load of their own are left: they go together.
    closingInTurn_ = false;
    std::vector<QString> names;
    for (const auto& [name, w] : d_->windows) names.push_back(name);
    for (const QString& name : names) destroy(name);
}

void Layer::destroy(const QString& name) {
    OpenWindow* w = d_->find(name);
    if (w == nullptr || w->pending) return;
    w->pending = true;
    for (auto& c : w->components) {
        if (c->timer) c->timer->stop();
    }
    QMetaObject::invokeMethod(
        &d_->queue, [this, name] { d_->finishDestroy(name); }, Qt::QueuedConnection);
}

void Layer::Impl::finishDestroy(const QString& name) {
    auto it = windows.find(name);
    if (it == windows.end() || !it->second->pending) return;
    if (it->second->design.onDestroyed) it->second->design.onDestroyed();
    it = windows.find(name);  // the handler ran program code: look the window up again
    if (it == windows.end()) return;
    std::unique_ptr<OpenWindow> w = std::move(it->second);
    windows.erase(it);
    *w->gone = true;

    // Give back what the modal load took, each to the state it had.
    for (auto& [widget, wasEnabled, focus] : w->disabledByMe) {
        if (widget) widget->setEnabled(wasEnabled);
        if (focus && focus->isEnabled()) focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    QEventLoop* loop = w->loop;
    w->widget->hide();
    // Activate the window behind before this one goes, so the focus returns to it.
    for (auto& [otherName, other] : windows) {
        if (other->widget->isEnabled() && other->design.takesFocus) {
            other->widget->activateWindow();
            break;
        }
    }
    w.reset();
    if (loop != nullptr) loop->quit();
    // exit(), not quit(): quit() would first ask the windows to close, and there are none.
    if (windows.empty() && Layer::instance().mainLoopEntered()) QCoreApplication::exit(0);
}

bool Layer::isOpen(const QString& window) const {
    const OpenWindow* w = d_->find(window);
    return w != nullptr && !w->pending;
}

void Layer::setFollowers(const QString& window, std::vector<QString> followers) {
    if (followers.empty()) {
        d_->followers.erase(window);
    } else {
        d_->followers[window] = std::move(followers);
    }
}

bool Layer::exists(const QString& window) const { return d_->find(window) != nullptr; }

int Layer::exec() {
    mainLoopEntered_ = true;
    const int rc = QApplication::exec();
    mainLoopEntered_ = false;
    return rc;
}

QWidget* Layer::widget(const Ref& ref) const {
    OpenWindow* w = d_->find(ref.window);
    if (w == nullptr) return nullptr;
    if (ref.component.isEmpty()) return w->widget.get();
    auto it = w->byName.find(ref.component);
    return it == w->byName.end() ? nullptr : it->second->widget.data();
}

void Layer::closeAll() {
    for (auto& [name, w] : d_->windows) {
        *w->gone = true;
        if (w->loop != nullptr) w->loop->quit();
    }
    d_->windows.clear();
    d_->designs.clear();
    d_->followers.clear();
    d_->queue.clear();
    mainLoopEntered_ = false;
}

}  // namespace fc::ui

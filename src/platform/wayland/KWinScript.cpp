// org.kde.kwin.Scripting on /Scripting: unloadScript, loadScript, start.
#include "platform/wayland/KWinScript.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <filesystem>

namespace ostrel {

namespace {

QDBusMessage scripting(const char* method) {
    return QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method);
}

}  // namespace

KWinScript::~KWinScript() { unload(); }

bool KWinScript::load(std::string& problem) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        problem = "the KWin script " + path + " is missing";
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage unloadCall = scripting("unloadScript");
    unloadCall << QString(pluginName);
    // The reply is ignored: with no earlier copy loaded there is nothing to unload, and loading
    // goes on all the same.
    bus.call(unloadCall, QDBus::Block, 5000);
    QDBusMessage loadCall = scripting("loadScript");
    loadCall << QString::fromStdString(path) << QString(pluginName);
    const QDBusReply<int> id = bus.call(loadCall, QDBus::Block, 5000);
    // An invalid reply is a bus error or a timeout and brings a message to add; a negative id is a
    // valid reply that means refusal, without further text.
    if (!id.isValid() || id.value() < 0) {
        problem = "KWin did not load the script " + path +
                  (id.isValid() ? std::string() : ": " + id.error().message().toStdString());
        return false;
    }
    // Set before the start call, so that a script that loads but does not start is still unloaded
    // by the destructor.
    loaded = true;
    const QDBusMessage started = bus.call(scripting("start"), QDBus::Block, 5000);
    if (started.type() == QDBusMessage::ErrorMessage) {
        problem = "KWin did not start the script: " + started.errorMessage().toStdString();
        return false;
    }
    return true;
}

void KWinScript::unload() {
    if (!loaded) return;
    // Cleared before the call, so that the destructor sends nothing after an explicit unload.
    loaded = false;
    QDBusMessage call = scripting("unloadScript");
    call << QString(pluginName);
    QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
}

}  // namespace ostrel

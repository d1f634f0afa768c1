// The preview for a QML WebEngineView.
#include "preview/webengine/safe_preview_quick_host.h"

#include "preview/safe_preview.h"
#include "preview/webengine/preview_layers.h"
#include "preview/webengine/safe_navigation_policy.h"

#include <QMetaProperty>
#include <QQuickWebEngineProfile>
#include <QVariant>

namespace tolm {

namespace {

// The QML names of the settings SafePreviewProfile::lockDown switches off.
constexpr const char *settingsOff[] = {
    "javascriptEnabled",
    "javascriptCanOpenWindows",
    "javascriptCanAccessClipboard",
    "javascriptCanPaste",
    "allowWindowActivationFromJavaScript",
    "pluginsEnabled",
    "pdfViewerEnabled",
    "webGLEnabled",
    "accelerated2dCanvasEnabled",
    "localContentCanAccessRemoteUrls",
    "localContentCanAccessFileUrls",
    "localStorageEnabled",
    "dnsPrefetchEnabled",
    "hyperlinkAuditingEnabled",
    "autoLoadIconsForPage",
    "touchIconsEnabled",
    "errorPageEnabled",
    "allowRunningInsecureContent",
    "allowGeolocationOnInsecureOrigins",
    "fullScreenSupportEnabled",
    "screenCaptureEnabled",
    "navigateOnDropEnabled",
};

// setProperty returns false for a name the object does not declare, which is how a missing setting
// shows up. Reading the value back also catches a setter that took the call but kept the old
// value.
bool setFlag(QObject &settings, const char *name, bool value)
{
    return settings.setProperty(name, value) && settings.property(name).toBool() == value;
}

// The policy is an enumeration, so its number is looked up by key in the property's meta-object. A
// missing property, an unknown key, a failed write or a different value on reading back all give
// false.
bool refuseUnknownSchemes(QObject &settings)
{
    const QMetaObject *meta = settings.metaObject();
    const int index = meta->indexOfProperty("unknownUrlSchemePolicy");
    if (index < 0)
        return false;
    const QMetaProperty property = meta->property(index);
    bool known = false;
    const int value = property.enumerator().keyToValue("DisallowUnknownUrlSchemes", &known);
    return known && property.write(&settings, value) && property.read(&settings).toInt() == value;
}

} // namespace

SafePreviewQuickHost::SafePreviewQuickHost(QObject *parent)
    : QObject(parent)
    , layers_(new PreviewLayers(this))
    // A profile without a storage name is off the record.
    , profile_(new QQuickWebEngineProfile(this))
    , policy_(new SafeNavigationPolicy(this))
{
    Q_ASSERT(profile_->isOffTheRecord());
    layers_->installInto(*profile_);
    connect(policy_, &SafeNavigationPolicy::linkActivated, this, &SafePreviewQuickHost::linkActivated);
    // QML's download request type derives from QWebEngineDownloadRequest, a
    // QObject first, but its header is not public: the signal is connected
    // by index to a slot that takes the request as the QObject it is.
    const int signal = QQuickWebEngineProfile::staticMetaObject.indexOfSignal(
        QMetaObject::normalizedSignature("downloadRequested(QQuickWebEngineDownloadRequest*)").constData());
    // Signal and slot are found by their signature text, so renaming cancelDownload or changing
    // its parameter breaks this lookup at run time, not at compile time.
    const int slot = staticMetaObject.indexOfSlot("cancelDownload(QObject*)");
    // Direct, so that cancelDownload runs while the signal is still being emitted.
    const bool connected = QMetaObject::connect(profile_, signal, this, slot, Qt::DirectConnection);
    Q_ASSERT(signal >= 0 && slot >= 0 && connected);
    Q_UNUSED(connected);
}

SafePreviewQuickHost::~SafePreviewQuickHost()
{
    // layers_ and profile_ are children, deleted after this body, so both are still alive here and
    // the profile lets go of the handlers first.
    PreviewLayers::removeFrom(*profile_);
}

void SafePreviewQuickHost::cancelDownload(QObject *download)
{
    // Called by name, since the request arrives as a plain QObject.
    QMetaObject::invokeMethod(download, "cancel", Qt::DirectConnection);
    ++downloadsCancelled_;
}

// Writes the profile first, then the settings, and records the view last. A false result can leave
// the view partly configured, but view_ is not set to it.
bool SafePreviewQuickHost::attach(QObject *view)
{
    // An object without a declared "profile" property makes setProperty return false, which
    // rejects things that are not web views.
    if (view == nullptr || !view->setProperty("profile", QVariant::fromValue(profile_)))
        return false;
    auto *settings = view->property("settings").value<QObject *>();
    if (settings == nullptr)
        return false;
    bool complete = true;
    // setFlag stands to the left of && so that it runs even after an earlier failure; swapped, the
    // first missing setting would leave the remaining ones unwritten.
    for (const char *name : settingsOff)
        complete = setFlag(*settings, name, false) && complete;
    complete = setFlag(*settings, "playbackRequiresUserGesture", true) && complete;
    complete = setFlag(*settings, "webRTCPublicInterfacesOnly", true) && complete;
    complete = refuseUnknownSchemes(*settings) && complete;
    // showMessage and showDocument load into view_, so a view with an incomplete lock-down is not
    // used for showing messages.
    if (complete)
        view_ = view;
    return complete;
}

bool SafePreviewQuickHost::showMessage(std::int64_t messageId, const QString &html,
                                       const std::vector<MessageView::InlinePart> &inlineParts)
{
    const auto document = SafePreview::document(html, messageId);
    // The view is checked here too because showDocument returns silently without one, and true
    // would then be wrong. The QPointer turns null by itself when the view is destroyed.
    if (!document || view_.isNull())
        return false;
    showDocument(messageId, document->toUtf8(), inlineParts);
    return true;
}

void SafePreviewQuickHost::showDocument(std::int64_t messageId, const QByteArray &page,
                                        const std::vector<MessageView::InlinePart> &inlineParts)
{
    if (view_.isNull())
        return;
    const QUrl url = PreviewSchemes::pageUrl(messageId);
    layers_->inlineImages()->show(messageId, inlineParts);
    layers_->documents()->setDocument(url, page);
    // The handlers hold the new message and the policy expects its address before the url is set,
    // since setting it starts the navigation that decide rules on.
    policy_->expectPage(url);
    view_->setProperty("url", url);
}

} // namespace tolm

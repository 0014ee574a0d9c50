#include "platform/media/camera_identity.h"

#include "platform/gui/platformcameras.h"

#include <QCameraDevice>
#include <QHash>
#include <QMediaDevices>
#include <QString>
#include <QStringList>

#include <gst/gst.h>

#include <algorithm>
#include <vector>

namespace {

struct ListedNode
{
    GstDevice *device = nullptr;
    QString description;
    QString node;   // "video3" from "/dev/video3"; empty without a device path under /dev
};

// The device providers' own lists, the devices Qt's monitor lists. Without a monitor of our own:
// a provider is one object per process, and a second monitor that adds a filter takes the
// provider's messages from Qt's. Qt lists the devices of its start in the providers' order and
// appends each one added later, as a provider does; the mirror keeps that order over its calls:
// devices still listed keep their places, new ones go to the end in the provider's order.
class NodeMirror
{
public:
    static NodeMirror &instance()
    {
        static NodeMirror mirror;
        return mirror;
    }

    std::vector<ListedNode> nodes()
    {
        const std::vector<GstDevice *> listed = videoSources();
        std::vector<ListedNode> kept;
        for (ListedNode &node : m_nodes) {
            if (std::find(listed.cbegin(), listed.cend(), node.device) != listed.cend())
                kept.push_back(node);
            else
                gst_object_unref(node.device);
        }
        std::vector<ListedNode> added;
        for (GstDevice *device : listed) {
            const bool known = std::any_of(kept.cbegin(), kept.cend(),
                                           [device](const ListedNode &n) { return n.device == device; });
            if (known)
                gst_object_unref(device);
            else
                added.push_back(nodeOf(device));   // takes the reference
        }
        kept.insert(kept.end(), added.begin(), added.end());
        m_nodes = kept;
        return m_nodes;
    }

private:
    NodeMirror() { gst_init(nullptr, nullptr); }

    // The video sources of every provider a monitor would use (rank 1 and up, highest first) and
    // that no other provider hides, each with a reference.
    static std::vector<GstDevice *> videoSources()
    {
        std::vector<GstDeviceProvider *> providers;
        GList *factories = gst_device_provider_factory_list_get_device_providers(GstRank(1));
        for (GList *f = factories; f; f = f->next) {
            if (GstDeviceProvider *provider = gst_device_provider_factory_get(GST_DEVICE_PROVIDER_FACTORY(f->data)))
                providers.push_back(provider);
        }
        gst_plugin_feature_list_free(factories);
        QStringList hidden;
        for (GstDeviceProvider *provider : providers) {
            gchar **names = gst_device_provider_get_hidden_providers(provider);
            for (gchar **n = names; n && *n; ++n)
                hidden << QString::fromUtf8(*n);
            g_strfreev(names);
        }
        std::vector<GstDevice *> devices;
        for (GstDeviceProvider *provider : providers) {
            GstDeviceProviderFactory *factory = gst_device_provider_get_factory(provider);
            const bool isHidden = factory && hidden.contains(QString::fromUtf8(GST_OBJECT_NAME(factory)));
            GList *list = isHidden ? nullptr : gst_device_provider_get_devices(provider);
            for (GList *d = list; d; d = d->next) {
                if (gst_device_has_classes(GST_DEVICE(d->data), "Video/Source"))
                    devices.push_back(GST_DEVICE(d->data));
                else
                    gst_object_unref(d->data);
            }
            g_list_free(list);
            gst_object_unref(provider);
        }
        return devices;
    }

    static ListedNode nodeOf(GstDevice *device)
    {
        ListedNode node;
        node.device = device;
        gchar *name = gst_device_get_display_name(device);
        node.description = QString::fromUtf8(name);
        g_free(name);
        if (GstStructure *properties = gst_device_get_properties(device)) {
            const QString path = QString::fromUtf8(gst_structure_get_string(properties, "device.path"));
            if (path.startsWith(QLatin1String("/dev/")))
                node.node = path.mid(5);
            gst_structure_free(properties);
        }
        return node;
    }

    std::vector<ListedNode> m_nodes;
};

QHash<QByteArray, QByteArray> &knownIdentities()
{
    static QHash<QByteArray, QByteArray> identities;
    return identities;
}

// Both lists keep the order cameras were found in, so the k-th camera of a description in Qt's
// list is the k-th of that description in the mirror. A description the two lists count
// differently (one has seen a change the other has not yet) is learnt later.
void learnListedIdentities()
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    const std::vector<ListedNode> nodes = NodeMirror::instance().nodes();
    QHash<QString, QStringList> mirrored;   // description -> nodes, in the mirror's order
    for (const ListedNode &node : nodes)
        mirrored[node.description] << node.node;
    QHash<QString, int> listed;
    for (const QCameraDevice &camera : cameras)
        ++listed[camera.description()];
    const QString sysfs = cameraSysfsRoot();
    QHash<QString, int> seen;
    for (const QCameraDevice &camera : cameras) {
        const int k = seen[camera.description()]++;
        const QStringList &sameName = mirrored[camera.description()];
        if (knownIdentities().contains(camera.id()) || sameName.size() != listed[camera.description()])
            continue;
        const QByteArray identity = usbIdentityOfVideoNode(sysfs, sameName.at(k));
        knownIdentities().insert(camera.id(), identity.isEmpty() ? camera.id() : identity);
    }
}

}   // namespace

QByteArray cameraIdentity(const QByteArray &cameraId)
{
    if (cameraId.isEmpty())
        return QByteArray();
    // The key is asked for on every key and mouse event: an id the lists could not tell yet (they
    // disagree for a moment) is looked up again once Qt's list has changed.
    static QList<QByteArray> listedWhenLearnt;
    const auto known = knownIdentities().constFind(cameraId);
    if (known != knownIdentities().constEnd())
        return *known;
    QList<QByteArray> listed;
    for (const QCameraDevice &camera : QMediaDevices::videoInputs())
        listed << camera.id();
    if (listed != listedWhenLearnt) {
        learnListedIdentities();
        listedWhenLearnt = listed;
    }
    return knownIdentities().value(cameraId, cameraId);
}

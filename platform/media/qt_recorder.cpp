/*
 * Drives a QMediaRecorder attached to the caller's capture session and relays its signals as the
 * back end's own. The session is borrowed and must outlive this object, whose destructor still
 * uses it.
 */
#include "platform/media/qt_recorder.h"

#include <QMediaCaptureSession>
#include <QMediaFormat>

QtRecorderBackend::QtRecorderBackend(QMediaCaptureSession *session)
    : m_session(session)
{
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    m_recorder.setMediaFormat(format);
    m_session->setRecorder(&m_recorder);
    connect(&m_recorder, &QMediaRecorder::recorderStateChanged, this, &RecorderBackend::recorderStateChanged);
    connect(&m_recorder, &QMediaRecorder::errorOccurred, this, &RecorderBackend::errorOccurred);
    connect(&m_recorder, &QMediaRecorder::actualLocationChanged, this, &RecorderBackend::actualLocationChanged);
}

QtRecorderBackend::~QtRecorderBackend()
{
    // m_recorder is destroyed only after this body, so its signals are cut first: a state change
    // while it goes down must not be relayed through a partly destroyed object.
    disconnect(&m_recorder, nullptr, this, nullptr);
    // The session may have been given another recorder since; that one stays.
    if (m_session->recorder() == &m_recorder)
        m_session->setRecorder(nullptr);
}

void QtRecorderBackend::record(const QString &path)
{
    m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
    m_recorder.record();
}

void QtRecorderBackend::stop()
{
    m_recorder.stop();
}

QMediaRecorder::RecorderState QtRecorderBackend::recorderState() const
{
    return m_recorder.recorderState();
}

qint64 QtRecorderBackend::duration() const
{
    return m_recorder.duration();
}

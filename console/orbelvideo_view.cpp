// View side of the console: keeping the picture's rectangle and the OpenGL surface in step with
// the console's size.
#include "console/orbelvideo.h"
#include "console/console_log.h"

#include "capture/videogl_surface.h"

#include <QDebug>
#include <QResizeEvent>

void OrbelVideo::resizeEvent(QResizeEvent *event)
{
    qCDebug(zvConsole) << "[OrbelVideo::resizeEvent] 尺寸变化:" << event->oldSize() << "->" << event->size();
    displayRectCacheValid = false;
    QWidget::resizeEvent(event);
    if (videoGlSurface)
        videoGlSurface->setGeometry(rect());
}

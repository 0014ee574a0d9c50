// View side of the console: keeping the picture's rectangle, the OpenGL surface and the chrome in
// step with the console's size.
#include "console/orbelvideo.h"
#include "console/console_log.h"

#include "capture/videogl_surface.h"

#include <QDebug>
#include <QPushButton>
#include <QResizeEvent>

void OrbelVideo::resizeEvent(QResizeEvent *event)
{
    qCDebug(zvConsole) << "[OrbelVideo::resizeEvent] 尺寸变化:" << event->oldSize() << "->" << event->size();
    displayRectCacheValid = false;
    QWidget::resizeEvent(event);
    if (videoGlSurface)
        videoGlSurface->setGeometry(rect());
    applyToolSwitchPosition();
    if (flowPanel)
        flowPanel->raise();
    if (btnToolSwitch && btnToolSwitch->isVisible())
        btnToolSwitch->raise();
    updateChildWidgetsPosition();
}

#pragma once
// The window icon and the banner, drawn by the program itself.

#include <QIcon>
#include <QPixmap>

namespace tarnbeck {

QIcon tool_icon();
QPixmap banner_picture(int width, int height);

}  // namespace tarnbeck

// The pictures above the two command buttons, painted when the window is made, so the program
// carries no image files.
#pragma once

#include <QPixmap>

namespace kovlin {

// A closed yellow folder with a zipper, 124 x 165, transparent around it.
QPixmap ClosedZippedFolderPicture();

// An open orange folder with an opened zipper, 157 x 146, transparent around it.
QPixmap OpenZippedFolderPicture();

}  // namespace kovlin

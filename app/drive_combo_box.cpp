/*
 * Keeps the volume selector and the folder list in step: a user's choice moves the folder list,
 * and every folder-list change moves the selector to the volume holding that folder. shown_ holds
 * the mount point on display, and ShowVolumeOf sets it from VolumeOf before moving the index.
 */
#include "app/drive_combo_box.h"

#include <QSignalBlocker>
#include <utility>

#include "app/directory_list_box.h"
#include "app/qt_conversions.h"

namespace kovlin {

DriveComboBox::DriveComboBox(QWidget* parent, std::vector<MountedVolume> volumes)
    : QComboBox(parent), volumes_(std::move(volumes)) {
  for (const MountedVolume& volume : volumes_) addItem(ToQString(volume.mount_point));
  connect(this, &QComboBox::activated, this, &DriveComboBox::Chosen);
  // Until a folder list is linked, the selector shows the volume of "/".
  ShowVolumeOf("/");
}

void DriveComboBox::SetDirectoryList(DirectoryListBox* directory_list) {
  directory_list_ = directory_list;
  if (!directory_list_) return;
  ShowVolumeOf(directory_list_->Directory());
  connect(directory_list_, &DirectoryListBox::changed, this,
          [this] { ShowVolumeOf(directory_list_->Directory()); });
}

void DriveComboBox::Chosen(int index) {
  // Guards against an index outside the volume list, such as -1.
  if (index < 0 || static_cast<std::size_t>(index) >= volumes_.size()) return;
  const std::string& mount_point = volumes_[static_cast<std::size_t>(index)].mount_point;
  if (mount_point == shown_) return;
  // A volume that went away keeps the selector where the folder list is.
  if (!directory_list_ || !directory_list_->SetDirectory(mount_point)) ShowVolumeOf(shown_);
}

void DriveComboBox::ShowVolumeOf(const std::string& path) {
  shown_ = VolumeOf(volumes_, path);
  // The widget's signals are blocked while the index moves, so the sync is not reported as a
  // change of index.
  const QSignalBlocker blocker(this);
  for (std::size_t i = 0; i < volumes_.size(); ++i) {
    // When no entry's mount point equals shown_, the index stays where it was.
    if (volumes_[i].mount_point == shown_) setCurrentIndex(static_cast<int>(i));
  }
}

}  // namespace kovlin

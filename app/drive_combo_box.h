// The drive selector: the mounted volumes (see MountedVolumes). Choosing one points the linked
// folder list at its mount point; when the folder list moves to another volume, the selector
// shows that volume.
#pragma once

#include <QComboBox>
#include <string>
#include <vector>

#include "commands/mounted_volumes.h"

namespace kovlin {

class DirectoryListBox;

class DriveComboBox : public QComboBox {
 public:
  DriveComboBox(QWidget* parent, std::vector<MountedVolume> volumes);

  void SetDirectoryList(DirectoryListBox* directory_list);
  const std::vector<MountedVolume>& Volumes() const { return volumes_; }
  // The mount point of the volume shown.
  const std::string& Volume() const { return shown_; }

 private:
  void Chosen(int index);
  void ShowVolumeOf(const std::string& path);

  std::vector<MountedVolume> volumes_;
  std::string shown_;
  DirectoryListBox* directory_list_ = nullptr;  // not owned
};

}  // namespace kovlin

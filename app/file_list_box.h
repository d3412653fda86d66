// The file list: the normal files of one folder that match a ';'-separated mask, one of which
// the user may select. It says `changed` after every re-read (the selection is then empty) and
// after the user changed the selection.
#pragma once

#include <QListWidget>
#include <string>

namespace kovlin {

class FileListBox : public QListWidget {
  Q_OBJECT

 public:
  FileListBox(QWidget* parent, std::string folder, std::string mask, int item_height);

  const std::string& Directory() const { return folder_; }
  // Each re-reads when the value differs from the one in use.
  void SetDirectory(const std::string& folder);
  const std::string& Mask() const { return mask_; }
  void SetMask(const std::string& mask);

  void Reread();

  // The full path of the selected file; empty when none is selected.
  std::string FileName() const;
  int Count() const { return count(); }

 signals:
  void changed();

 private:
  void ReadEntries();
  void SelectionMoved();

  std::string folder_;
  std::string mask_;
  int selected_row_ = -1;
  bool rereading_ = false;
};

}  // namespace kovlin

// The folder list: the current folder with its parents above it and its subfolders below, as
// an indented tree. A double-click (or Enter) on a row makes that folder current. Every change
// of the current folder first points the linked file list at it, then says `changed`.
#pragma once

#include <QListWidget>
#include <string>

namespace kovlin {

class FileListBox;

class DirectoryListBox : public QListWidget {
  Q_OBJECT

 public:
  DirectoryListBox(QWidget* parent, const std::string& folder, int item_height);

  // The full path of the current folder, without a trailing "/" except for the root.
  const std::string& Directory() const { return folder_; }
  // Makes an existing folder current; a path that is no folder changes nothing and gives
  // false. Setting the current folder again changes nothing either.
  bool SetDirectory(const std::string& folder);
  // Reads the tree again, points the file list at the folder and says `changed`.
  void Rebuild();

  void SetFileList(FileListBox* file_list);

 signals:
  void changed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildList();
  void Changed();
  void Enter(QListWidgetItem* item);
  // From the top, as far down as the current folder needs.
  void ScrollToCurrent();

  std::string folder_;
  FileListBox* file_list_ = nullptr;  // not owned
};

// The form the folder list keeps: absolute, "." and ".." resolved, no trailing "/" but "/".
std::string NormalFolderPath(const std::string& folder);

}  // namespace kovlin

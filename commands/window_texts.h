// The window's fixed texts and colours. Every text is shown exactly as written here, blanks
// included: the trailing and leading blanks are part of how the messages have always looked.
#pragma once

#include <string_view>

namespace kovlin {

inline constexpr std::string_view kWindowCaption = "MERDOVA KOVLIN v1.01 - Beta  ( ÜCRETSİZ )";

// Captions the controls carry until the first change handler names the selection.
inline constexpr std::string_view kInitialKindCaption = "KLASÖR / DOSYA";
inline constexpr std::string_view kInitialNameCaption = "DOSYA_ADI";
inline constexpr std::string_view kDoubleClickHint = "  klasörü çift tıklayıp seçebilirsiniz.";
inline constexpr std::string_view kZipCaption = "Ziple";
inline constexpr std::string_view kExtractCaption = "Zipten Çıkar";

// Display text and mask pairs, separated by "|".
inline constexpr std::string_view kFilterString =
    "Klasördeki Tüm Dosyalar (*.*)|*.*|*.zip;  *.rar; |*.zip;*.rar;";

// What the selection is, shown under its name.
inline constexpr std::string_view kFolderWord = "klasörünü";
inline constexpr std::string_view kFileWord = "dosyasını";

// The zip command's messages.
inline constexpr std::string_view kNothingToZip = "ziplenecek dosya yok";
inline constexpr std::string_view kFolderSizeRefused =
    "klasör boyutu büyük olduğundan, zipleme yapılamaz. ";
inline constexpr std::string_view kConfirmTitle = " Devam Edilsin Mi ?";
inline constexpr std::string_view kConfirmFileChosen = " ziplemeyi (sıkıştırmayı) seçtiniz.. ";
inline constexpr std::string_view kConfirmFolderChosen = " ziplemeyi (sıkıştırmayı) seçtiniz. ";
// Two carriage returns without line feeds separate the question from what was chosen.
inline constexpr std::string_view kConfirmBreak = "\r\r";
inline constexpr std::string_view kConfirmQuestion = "Devam Edilsin Mi ?";

// What the label under the selection shows after a command ran.
inline constexpr std::string_view kFolderZipped = "Klasör Ziplendi.";
inline constexpr std::string_view kFileZipped = "Dosya Ziplendi.";
inline constexpr std::string_view kExtracted = "Dosya Zipinden Çıkarıldı.";

// The extract command's refusal.
inline constexpr std::string_view kWarningTitle = "UYARI";
inline constexpr std::string_view kExtensionRefused =
    "zipinden açılacak dosyanın uzantısı (.zip, .rar, .exe) olabilir.  ";

// Colours as red, green, blue.
struct Rgb {
  int red;
  int green;
  int blue;
};
inline constexpr Rgb kLightBlue{185, 220, 255};
inline constexpr Rgb kDarkBlue{0, 65, 130};
inline constexpr Rgb kHintGrey{182, 182, 182};
inline constexpr Rgb kWhite{255, 255, 255};
// The mode is the font colour of the selection's name and of the two command buttons.
inline constexpr Rgb kFolderModeColour{128, 0, 0};  // maroon
inline constexpr Rgb kFileModeColour{0, 0, 0};      // black

}  // namespace kovlin

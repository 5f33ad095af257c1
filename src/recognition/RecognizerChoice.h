#pragma once

#include "recognition/TextRecognizer.h"

namespace glintmere {

// The recognizer the program reads with: Tesseract, unless GLINTMERE_TEXT_RECOGNIZER
// names another ("tesseract", "fake": see FakeTextRecognizer). An unknown name is
// warned about and Tesseract is used.
TextRecognizerLoader chosenTextRecognizer();

} // namespace glintmere

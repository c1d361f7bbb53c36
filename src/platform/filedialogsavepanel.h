#pragma once

#include "platform/savepanel.h"

namespace quenmoss {

// A QFileDialog in save mode, opened with open() so the main loop keeps running.
class FileDialogSavePanel final : public SavePanel {
public:
    QCoro::Task<std::optional<QString>> chooseLocation(QString suggestedName) override;
};

} // namespace quenmoss

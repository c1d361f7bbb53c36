#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenmoss {

// Asks the user where to save a file. One panel serves one question; tests replace it.
class SavePanel {
public:
    virtual ~SavePanel() = default;
    // The chosen file, or nothing when the user cancelled. The name field starts with
    // `suggestedName`; the user may create folders.
    virtual QCoro::Task<std::optional<QString>> chooseLocation(QString suggestedName) = 0;
};

using SavePanelFactory = std::function<std::unique_ptr<SavePanel>()>;

} // namespace quenmoss

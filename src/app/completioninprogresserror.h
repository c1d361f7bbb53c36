#pragma once

#include <stdexcept>

namespace quenmoss {

// A second completion of a task whose completion has not finished yet.
class CompletionInProgressError : public std::runtime_error {
public:
    CompletionInProgressError() : std::runtime_error("这项任务正在完成中。") {}
};

} // namespace quenmoss

#pragma once

#include "base/atomicwriter.h"
#include "base/folderclaim.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace quenmoss::testing {

// A folder claim a test turns: refused while `refusing` (as when another running copy
// owns the folder), and under a new tenure after each takeAgain (as when this copy took
// the folder after loading, or took it back).
class FakeFolderClaim : public FolderClaim {
public:
    explicit FakeFolderClaim(std::string refusal = "无法写入数据文件夹：另一个Quenmoss正在使用它。")
        : m_refusal(std::move(refusal))
    {
    }

    std::atomic<bool> refusing{false};

    void takeAgain() { ++m_tenure; }

    std::uint64_t claim() override
    {
        if (refusing)
            throw FileWriteError(m_refusal);
        return m_tenure;
    }

private:
    const std::string m_refusal;
    std::atomic<std::uint64_t> m_tenure{1};
};

} // namespace quenmoss::testing

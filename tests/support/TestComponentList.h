#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequencer/ComponentList.h"

// A component list held in memory: group headings and components, ticked or not.
class TTestComponentList : public IComponentList {
public:
    struct TItem {
        std::string Name;
        bool Heading = false;
        bool Ticked = false;
    };

    explicit TTestComponentList(std::vector<TItem> items) : items_(std::move(items)) { }

    [[nodiscard]] bool IsComponentListed(const std::string& name) const override { return Find(name) >= 0; }
    [[nodiscard]] bool IsComponentSelected(const std::string& name) const override
    {
        const std::int32_t index = Find(name);
        return index >= 0 && items_[static_cast<std::size_t>(index)].Ticked;
    }
    [[nodiscard]] bool IsComponentDeselected(const std::string& name) const override
    {
        const std::int32_t index = Find(name);
        return index >= 0 && !items_[static_cast<std::size_t>(index)].Ticked;
    }
    [[nodiscard]] std::int32_t GetComponentIndex(const std::string& name) const override
    {
        const std::int32_t index = Find(name);
        return index >= 0 && !items_[static_cast<std::size_t>(index)].Heading ? index : -1;
    }
    [[nodiscard]] std::uint32_t ComponentCount() const override
    {
        std::uint32_t count = 0;
        for (const TItem& item : items_)
            count += item.Heading ? 0 : 1;
        return count;
    }

private:
    [[nodiscard]] std::int32_t Find(const std::string& name) const
    {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].Name == name)
                return static_cast<std::int32_t>(i);
        }
        return -1;
    }

    std::vector<TItem> items_;
};

#include "sequencer/ComponentSelection.h"

#include "platform/IniFile.h"

#include <algorithm>
#include <string_view>

namespace {

std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void AddOnce(std::vector<std::string>& names, std::string_view name)
{
    const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
    if (!known && !name.empty()) {
        names.emplace_back(name);
    }
}

std::vector<std::string> GroupNames(const TIniDocument& revisions)
{
    std::vector<std::string> groups;
    for (const std::string& section : revisions.SectionNames()) {
        for (const std::string& key : revisions.KeyNames(section)) {
            AddOnce(groups, key);
        }
    }
    std::stable_sort(groups.begin(), groups.end(), NameLess);
    return groups;
}

std::vector<std::string> GroupComponents(const TIniDocument& revisions, const std::string& group)
{
    std::vector<std::string> components;
    for (const std::string& section : revisions.SectionNames()) {
        const std::string text = revisions.ReadString(section, group, "");
        std::string_view value = text;
        while (!value.empty()) {
            const auto comma = value.find(',');
            AddOnce(components, Trimmed(value.substr(0, comma)));
            value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        }
    }
    return components;
}

}  // namespace

void TComponentSelection::Build(const TIniDocument& revisions)
{
    std::vector<TItem> items;
    for (const std::string& group : GroupNames(revisions)) {
        items.push_back({.Name = group, .Heading = true});
        for (std::string& component : GroupComponents(revisions, group)) {
            items.push_back({.Name = std::move(component)});
        }
    }
    const std::lock_guard guard(lock_);
    items_ = std::move(items);
}

std::vector<TComponentSelection::TItem> TComponentSelection::Items() const
{
    const std::lock_guard guard(lock_);
    return items_;
}

void TComponentSelection::SetTicked(std::size_t index, bool ticked)
{
    const std::lock_guard guard(lock_);
    if (index < items_.size() && !items_[index].Heading) {
        items_[index].Ticked = ticked;
    }
}

void TComponentSelection::TickAll(bool ticked)
{
    const std::lock_guard guard(lock_);
    for (TItem& item : items_) {
        item.Ticked = !item.Heading && ticked;
    }
}

void TComponentSelection::ToggleGroup(std::size_t index)
{
    const std::lock_guard guard(lock_);
    if (index >= items_.size() || !items_[index].Heading) {
        return;
    }
    const auto first = items_.begin() + static_cast<std::ptrdiff_t>(index) + 1;
    const auto last = std::find_if(first, items_.end(), [](const TItem& i) { return i.Heading; });
    const bool allTicked = std::all_of(first, last, [](const TItem& i) { return i.Ticked; });
    std::for_each(first, last, [&](TItem& i) { i.Ticked = !allTicked; });
}

bool TComponentSelection::IsComponentListed(const std::string& name) const
{
    const std::lock_guard guard(lock_);
    return Find(name) >= 0;
}

bool TComponentSelection::IsComponentSelected(const std::string& name) const
{
    const std::lock_guard guard(lock_);
    const std::int32_t index = Find(name);
    return index >= 0 && items_[static_cast<std::size_t>(index)].Ticked;
}

bool TComponentSelection::IsComponentDeselected(const std::string& name) const
{
    const std::lock_guard guard(lock_);
    const std::int32_t index = Find(name);
    return index >= 0 && !items_[static_cast<std::size_t>(index)].Ticked;
}

std::int32_t TComponentSelection::GetComponentIndex(const std::string& name) const
{
    const std::lock_guard guard(lock_);
    const std::int32_t index = Find(name);
    return index >= 0 && !items_[static_cast<std::size_t>(index)].Heading ? index : -1;
}

std::uint32_t TComponentSelection::ComponentCount() const
{
    const std::lock_guard guard(lock_);
    return static_cast<std::uint32_t>(
        std::count_if(items_.begin(), items_.end(), [](const TItem& i) { return !i.Heading; }));
}

std::int32_t TComponentSelection::Find(const std::string& name) const
{
    const auto at = std::find_if(items_.begin(), items_.end(), [&](const TItem& i) { return SameName(i.Name, name); });
    return at == items_.end() ? -1 : static_cast<std::int32_t>(at - items_.begin());
}

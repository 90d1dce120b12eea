#pragma once

#include "sequencer/ComponentList.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TIniDocument;

// The components the operator may tick in Manual mode, under their group headings. The window
// changes it on the user-interface thread while the sequencer thread asks it, so every access
// takes the lock. Names compare without regard to letter case.
class TComponentSelection : public IComponentList {
public:
    struct TItem {
        std::string Name;
        bool Heading = false;
        bool Ticked = false;

        bool operator==(const TItem&) const = default;
    };

    // Replaces the items with the groups of the revision file: every key of every section is a
    // group, headings sorted by name, each once; under each, the components its values list in
    // the file's order of sections, each once, all unticked. Pieces are trimmed of spaces and
    // an empty piece names nothing.
    void Build(const TIniDocument& revisions);

    [[nodiscard]] std::vector<TItem> Items() const;
    // A heading has no tick; an index past the end is ignored.
    void SetTicked(std::size_t index, bool ticked);
    void TickAll(bool ticked);
    // The group of heading `index` is the components up to the next heading: all ticked become
    // all unticked, otherwise all become ticked. Nothing for a component or an empty group.
    void ToggleGroup(std::size_t index);

    [[nodiscard]] bool IsComponentListed(const std::string& name) const override;
    [[nodiscard]] bool IsComponentSelected(const std::string& name) const override;
    [[nodiscard]] bool IsComponentDeselected(const std::string& name) const override;
    [[nodiscard]] std::int32_t GetComponentIndex(const std::string& name) const override;
    [[nodiscard]] std::uint32_t ComponentCount() const override;

private:
    // -1 when absent; the caller holds the lock.
    [[nodiscard]] std::int32_t Find(const std::string& name) const;

    mutable std::mutex lock_;
    std::vector<TItem> items_;  // guarded
};

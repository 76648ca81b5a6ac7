// Doubly linked lists of entity ids of the core services stand-in.
//
// The handle, header and node layout is shared with the library, which
// walks the nodes itself. Behind the public header fields the stand-in
// keeps an index from id to node, so that dbll_set_current is a look-up
// rather than a scan: the duplicate removal calls it once per entity.
// Nodes come from a pool per list, in chunks, so a list of a million ids
// costs a few allocations rather than a million.
#include "core_counters.h"
#include "model_db.h"
#include "test_state.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace {

struct Node {
    dbll_node link;  // must stay first: the library sees a dbll_node
    int id;
};

// Memory that cleared lists leave behind, handed on to the next ones: a
// host runs one removal after another, and pages kept are pages that need
// not be mapped and cleared again.
struct Spares {
    std::vector<std::unique_ptr<Node[]>> chunks;
    std::vector<std::vector<dbll_node*>> tables;  // all entries null
};

Spares& SpareMemory() {
    static auto* spares = new Spares();
    return *spares;
}

// The first node holding each id: ids below kDirectIds straight from a
// table, others through a hash map; and the node pool.
struct Store {
    static constexpr int kDirectIds = 1 << 22;
    static constexpr size_t kChunk = 4096;
    std::vector<dbll_node*> direct;
    std::unordered_map<int, dbll_node*> hashed;
    std::vector<std::unique_ptr<Node[]>> chunks;
    size_t used = kChunk;  // nodes used in the last chunk

    dbll_node* Find(int id) const {
        if (id >= 0 && id < kDirectIds)
            return static_cast<size_t>(id) < direct.size() ? direct[static_cast<size_t>(id)] : nullptr;
        auto it = hashed.find(id);
        return it == hashed.end() ? nullptr : it->second;
    }
    void Remember(int id, dbll_node* node) {
        if (id < 0 || id >= kDirectIds) {
            hashed.emplace(id, node);
            return;
        }
        const size_t at = static_cast<size_t>(id);
        if (at >= direct.size()) {
            auto& tables = SpareMemory().tables;
            if (direct.empty() && !tables.empty()) {
                direct.swap(tables.back());
                tables.pop_back();
            }
            if (at >= direct.size())
                direct.resize(std::min<size_t>(std::max(at + 1, 2 * direct.size()), kDirectIds), nullptr);
        }
        if (!direct[at]) direct[at] = node;
    }
    Node* NewNode() {
        if (used == kChunk) {
            auto& spare = SpareMemory().chunks;
            if (spare.empty()) {
                chunks.emplace_back(new Node[kChunk]);
            } else {
                chunks.push_back(std::move(spare.back()));
                spare.pop_back();
            }
            used = 0;
        }
        return &chunks.back()[used++];
    }
    void Clear() {
        // Null only the entries in use, then pass the table and the chunks on.
        for (size_t c = 0; c < chunks.size(); ++c) {
            const size_t in_chunk = c + 1 == chunks.size() ? used : kChunk;
            for (size_t k = 0; k < in_chunk; ++k) {
                const int id = chunks[c][k].id;
                if (id >= 0 && static_cast<size_t>(id) < direct.size())
                    direct[static_cast<size_t>(id)] = nullptr;
            }
        }
        if (!direct.empty()) SpareMemory().tables.push_back(std::move(direct));
        direct = std::vector<dbll_node*>();
        hashed.clear();
        for (auto& chunk : chunks) SpareMemory().chunks.push_back(std::move(chunk));
        chunks.clear();
        used = kChunk;
    }
};

struct Header {
    dbll_header head;  // must stay first: the library sees a dbll_header
    dbll_node* last;
    // Held by pointer so that Header stays a standard-layout type whose
    // address is that of its first member.
    Store* store;
    int number;  // creation order, as the trace shows it
};

// The counters that the test controls read and set (core_counters.h).
long& g_lists_in_use = zcore::g_lists.in_use;
int& g_lists_created = zcore::g_lists.created;
long& g_create_calls = zcore::g_lists.create_calls;
long& g_create_fails_at = zcore::g_lists.create_fails_at;

Header* HeaderOf(dbll_handle list) { return list && *list ? reinterpret_cast<Header*>(*list) : nullptr; }

int NumberOf(dbll_handle list) {
    Header* header = HeaderOf(list);
    return header ? header->number : 0;
}

void ClearNodes(dbll_handle list) {
    Header* header = HeaderOf(list);
    if (!header) return;
    header->store->Clear();
    header->head.first = header->head.current = nullptr;
    header->last = nullptr;
    header->head.count = 0;
}

}  // namespace

extern "C" {

dbll_handle dbll_create(int, int, int, int) {
    if (g_create_fails_at != 0 && ++g_create_calls == g_create_fails_at) {
        g_create_fails_at = 0;
        zcore::Trace("dbll_create", 0, 0);
        return nullptr;
    }
    auto* header = new Header();
    header->head = dbll_header{nullptr, nullptr, nullptr, nullptr, 0};
    header->last = nullptr;
    header->store = new Store();
    header->number = ++g_lists_created;
    auto* handle = new dbll_header*(&header->head);
    ++g_lists_in_use;
    zcore::Trace("dbll_create", 0, header->number);
    return handle;
}

int dbll_set_current(dbll_handle list, int id) {
    zcore::Trace("dbll_set_current", id, NumberOf(list));
    Header* header = HeaderOf(list);
    if (!header) return -1;
    dbll_node* node = header->store->Find(id);
    if (!node) return -1;
    header->head.current = node;
    return 0;
}

int dbll_append(dbll_handle list, int id) {
    zcore::Trace("dbll_append", id, NumberOf(list));
    Header* header = HeaderOf(list);
    if (!header) return -1;
    Node* node = header->store->NewNode();
    node->id = id;
    node->link.prev = header->last;
    node->link.next = nullptr;
    node->link.data = &node->id;
    if (header->last)
        header->last->next = &node->link;
    else
        header->head.first = &node->link;
    header->last = &node->link;
    header->head.current = &node->link;
    ++header->head.count;
    header->store->Remember(id, &node->link);
    return 0;
}

void dbll_clear(dbll_handle list) {
    zcore::Trace("dbll_clear", 0, NumberOf(list));
    ClearNodes(list);
}

void dbll_destroy(dbll_handle* list) {
    zcore::Trace("dbll_destroy", 0, list ? NumberOf(*list) : 0);
    if (!list || !*list) return;
    ClearNodes(*list);
    // A handle whose header pointer was cleared still owns its word.
    if (Header* header = HeaderOf(*list)) {
        delete header->store;
        delete header;
    }
    delete *list;
    *list = nullptr;
    --g_lists_in_use;
}

}  // extern "C"

namespace zcore {

ListCounters g_lists;

}  // namespace zcore

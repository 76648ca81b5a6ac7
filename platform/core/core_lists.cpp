// Doubly linked lists of entity ids of the core services stand-in.
//
// The handle, header and node layout is shared with the library, which
// walks the nodes itself. Behind the public header fields the stand-in
// keeps an index from id to node, so that dbll_set_current is a look-up
// rather than a scan: the duplicate removal calls it once per entity.
#include "../../src/frame/core_services.h"
#include "zanitcore_testing.h"

#include <atomic>
#include <unordered_map>

namespace {

std::atomic<long> g_lists{0};

struct Node {
    dbll_node link;  // must stay first: the library sees a dbll_node
    int id;
};

struct Header {
    dbll_header head;  // must stay first: the library sees a dbll_header
    dbll_node* last;
    // First node holding each id. Held by pointer so that Header stays a
    // standard-layout type whose address is that of its first member.
    std::unordered_map<int, dbll_node*>* index;
};

Header* HeaderOf(dbll_handle list) {
    return list && *list ? reinterpret_cast<Header*>(*list) : nullptr;
}

}  // namespace

extern "C" {

dbll_handle dbll_create(int, int, int, int) {
    auto* header = new Header();
    header->head = dbll_header{nullptr, nullptr, nullptr, nullptr, 0};
    header->last = nullptr;
    header->index = new std::unordered_map<int, dbll_node*>();
    auto* handle = new dbll_header*(&header->head);
    ++g_lists;
    return handle;
}

int dbll_set_current(dbll_handle list, int id) {
    Header* header = HeaderOf(list);
    if (!header) return -1;
    auto it = header->index->find(id);
    if (it == header->index->end()) return -1;
    header->head.current = it->second;
    return 0;
}

int dbll_append(dbll_handle list, int id) {
    Header* header = HeaderOf(list);
    if (!header) return -1;
    auto* node = new Node();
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
    header->index->emplace(id, &node->link);
    return 0;
}

void dbll_clear(dbll_handle list) {
    Header* header = HeaderOf(list);
    if (!header) return;
    for (dbll_node* n = header->head.first; n;) {
        dbll_node* next = n->next;
        delete reinterpret_cast<Node*>(n);
        n = next;
    }
    header->head.first = header->head.current = nullptr;
    header->last = nullptr;
    header->head.count = 0;
    header->index->clear();
}

void dbll_destroy(dbll_handle* list) {
    if (!list || !*list) return;
    dbll_clear(*list);
    // A handle whose header pointer was cleared still owns its word.
    if (Header* header = HeaderOf(*list)) {
        delete header->index;
        delete header;
    }
    delete *list;
    *list = nullptr;
    --g_lists;
}

long zcore_lists_in_use(void) { return g_lists.load(); }

}  // extern "C"

// The slots of the playout level without a body of their own: the reserved
// slots and the CG overlay mode pair have no work and return 1.
#include "engine/PlayCardMainFunc.h"

int CPlayCardMainFunc::Reserved146(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CPlayCardMainFunc::Reserved147(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CPlayCardMainFunc::CgSetOverlayMode(std::uint32_t) {
    return 1;
}
int CPlayCardMainFunc::CgGetOverlayMode(std::uint32_t*) {
    return 1;
}
int CPlayCardMainFunc::Reserved203(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CPlayCardMainFunc::Reserved207(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}

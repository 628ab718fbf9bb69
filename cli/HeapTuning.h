#pragma once

// Reading a large configuration touches some thousands of fresh memory pages;
// on Linux most of that time is the kernel handing them out one by one. Asking
// for transparent huge pages on the heap first makes it a handful.
void preferHugePagesForHeap();

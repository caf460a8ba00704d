// The object that carries the shared precompiled test headers; nothing links it.

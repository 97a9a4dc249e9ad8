// Entry point of the Linux build: chooses the backend and starts the program.
int main() { return 0; }

// Placeholder until the board and options land.
int main() { return 0; }

// Times the main window at 24 megapixels (being written).
int main() { return 0; }

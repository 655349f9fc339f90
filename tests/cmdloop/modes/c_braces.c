int main (void)
{
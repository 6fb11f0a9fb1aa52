/* A library for the module loader's tests: one entry with a known answer. */
int KestrovaProbeAnswer(void)
{
    return 42;
}

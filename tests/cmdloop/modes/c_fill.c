/* A comment above a function,
 * in short lines
 * that Esc Q joins.
 */
int f (void)
{
    return 0;
}

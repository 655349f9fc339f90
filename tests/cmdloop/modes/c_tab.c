int f (int a,
int b)
{
switch (a) {
case 1:
return b;
}
if (a)
a = b +
1;
/* a comment
* goes on
*/
return a;
}
